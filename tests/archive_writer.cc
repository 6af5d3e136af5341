#include "archive_writer.h"

#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace kestron {

namespace {

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// CRC-16 as LHA uses it (reflected polynomial 0xA001).
uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xa001 & (0 - (crc & 1)));
  }
  return crc;
}

// The UTF-16LE of the UTF-8 text `utf8`.
std::string Utf16le(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    int more = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
    uint32_t point = more == 0 ? c : c & (0x3f >> more);
    for (int k = 1; k <= more && i + k < utf8.size(); ++k) {
      point = point << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
    }
    i += static_cast<size_t>(more) + 1;
    if (point >= 0x10000) {
      point -= 0x10000;
      Put16(out, 0xd800 | (point >> 10));
      point = 0xdc00 | (point & 0x3ff);
    }
    Put16(out, point);
  }
  return out;
}

// RAR 5's variable-length number: seven bits a byte, low bits first.
void PutVint(std::string& out, uint64_t v) {
  do {
    out.push_back(static_cast<char>((v & 0x7f) | (v > 0x7f ? 0x80 : 0)));
    v >>= 7;
  } while (v);
}

bool IsFolder(const ArchiveEntry& e) { return !e.path.empty() && e.path.back() == '/'; }

uint32_t DeclaredSize(const ArchiveEntry& e) {
  return static_cast<uint32_t>(e.declaredSize >= 0 ? e.declaredSize : e.content.size());
}

}  // namespace

void WriteArchive(const std::string& file, const std::vector<ArchiveEntry>& entries,
                  int format, int filter, const WriteOptions& options) {
  archive* out = archive_write_new();
  archive_write_set_format(out, format);
  if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(out, filter);
  if (!options.options.empty()) {
    ASSERT_EQ(archive_write_set_options(out, options.options.c_str()), ARCHIVE_OK);
  }
  if (!options.passphrase.empty()) {
    ASSERT_EQ(archive_write_set_passphrase(out, options.passphrase.c_str()), ARCHIVE_OK);
  }
  ASSERT_EQ(archive_write_open_filename(out, file.c_str()), ARCHIVE_OK);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    if (!e.linkTarget.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.linkTarget.c_str());
    } else if (IsFolder(e)) {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      const int64_t stored = static_cast<int64_t>(e.content.size());
      archive_entry_set_size(entry, e.hole > 0 && e.declaredSize >= 0 ? e.declaredSize
                                                                      : e.hole + stored);
      if (e.hole > 0) archive_entry_sparse_add_entry(entry, e.hole, stored);
    }
    archive_entry_set_perm(entry, 0644);
    archive_write_header(out, entry);
    if (archive_entry_filetype(entry) == AE_IFREG) {
      // The writer takes the whole file, holes too, and stores only the data.
      auto zeros = [out](int64_t count) {
        const std::string block(1 << 20, '\0');
        for (; count > 0; count -= static_cast<int64_t>(block.size())) {
          archive_write_data(out, block.data(),
                             static_cast<size_t>(std::min<int64_t>(count, block.size())));
        }
      };
      zeros(e.hole);
      archive_write_data(out, e.content.data(), e.content.size());
      zeros(archive_entry_size(entry) - e.hole - static_cast<int64_t>(e.content.size()));
    }
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

std::string LhaArchive(const std::vector<ArchiveEntry>& entries, LhaNames names) {
  std::string out;
  for (const ArchiveEntry& e : entries) {
    std::string header = "-lh0-";
    Put32(header, static_cast<uint32_t>(e.content.size()));  // packed
    Put32(header, DeclaredSize(e));                          // original
    if (names == LhaNames::kRaw) {
      Put32(header, 0x5d960000u);  // a DOS time
      header.push_back(0x20);      // attribute
      header.push_back(0);         // level 0
      header.push_back(static_cast<char>(e.path.size()));
      header += e.path;
      Put16(header, Crc16(e.content));
      unsigned sum = 0;
      for (unsigned char c : header) sum += c;
      out.push_back(static_cast<char>(header.size()));
      out.push_back(static_cast<char>(sum & 0xff));
      out += header + e.content;
      continue;
    }
    Put32(header, 1600000000u);  // a Unix time
    header.push_back(0x20);      // reserved
    header.push_back(2);         // level 2
    Put16(header, Crc16(e.content));
    header.push_back('M');  // MS-DOS
    // The extended headers, each a type, its data and the size of the next:
    // the header's own CRC first (filled in below), then the name.
    const std::string name = Utf16le(e.path);
    Put16(header, 3 + 2);
    header.push_back(0x00);
    const size_t crcAt = header.size();
    Put16(header, 0);
    Put16(header, static_cast<uint32_t>(3 + name.size()));
    header.push_back(0x44);
    header += name;
    Put16(header, 0);
    // A size whose low byte is 0 would read as the end: one byte pads it.
    if (((header.size() + 2) & 0xff) == 0) header.push_back(0);
    std::string whole;
    Put16(whole, static_cast<uint32_t>(header.size() + 2));
    whole += header;
    const uint16_t crc = Crc16(whole);
    whole[crcAt + 2] = static_cast<char>(crc & 0xff);
    whole[crcAt + 3] = static_cast<char>(crc >> 8);
    out += whole + e.content;
  }
  out.push_back(0);  // the end
  return out;
}

std::string RarArchive(const std::vector<ArchiveEntry>& entries, RarVariant variant) {
  const bool firstVolume = variant == RarVariant::kFirstVolume;
  std::string out("Rar!\x1a\x07\x00", 7);
  auto block = [&](std::string body) {  // body from HEAD_TYPE on
    std::string b;
    Put16(b, Crc32(body) & 0xffff);
    out += b + body;
  };
  std::string main;
  main.push_back(0x73);
  // A volume; headers encrypted.
  Put16(main, firstVolume ? 0x0001 : variant == RarVariant::kEncryptedHeaders ? 0x0080 : 0);
  Put16(main, 13);  // size
  Put16(main, 0);
  Put32(main, 0);
  block(main);
  for (const ArchiveEntry& e : entries) {
    const std::string data =
        firstVolume ? e.content.substr(0, e.content.size() / 2) : e.content;
    std::string file;
    file.push_back(0x74);
    // A long block (packed data follows), continued in the next volume.
    Put16(file, 0x8000 | (firstVolume ? 0x0002 : 0));
    Put16(file, static_cast<uint32_t>(32 + e.path.size()));
    Put32(file, static_cast<uint32_t>(data.size()));  // packed
    Put32(file, DeclaredSize(e));                     // unpacked
    file.push_back(0);                                // MS-DOS
    Put32(file, Crc32(data));
    Put32(file, 0x5d960000u);  // a DOS time
    file.push_back(20);        // version needed
    file.push_back(0x30);      // stored
    Put16(file, static_cast<uint32_t>(e.path.size()));
    Put32(file, 0x20);  // attributes
    file += e.path;
    block(file);
    out += data;
  }
  std::string end;
  end.push_back(0x7b);
  Put16(end, 0x4000 | (firstVolume ? 0x0001 : 0));  // a next volume follows
  Put16(end, 7);
  block(end);
  return out;
}

std::string Rar5Archive(const std::vector<ArchiveEntry>& entries) {
  std::string out("Rar!\x1a\x07\x01\x00", 8);
  // A header: its CRC, its size and `body`, the fields from the type on.
  auto header = [&](const std::string& body) {
    std::string sized;
    PutVint(sized, body.size());
    sized += body;
    Put32(out, Crc32(sized));
    out += sized;
  };
  header(std::string("\x01\x00\x00", 3));  // main: no flags, no archive flags
  for (const ArchiveEntry& e : entries) {
    const bool folder = IsFolder(e);
    const std::string name = folder ? e.path.substr(0, e.path.size() - 1) : e.path;
    std::string file;
    PutVint(file, 2);  // a file
    PutVint(file, 2);  // a data area follows (empty for a folder)
    PutVint(file, folder ? 0 : e.content.size());
    PutVint(file, folder ? 0x0001 : 0x0004);  // a folder, or a file with a CRC
    PutVint(file, folder ? 0 : DeclaredSize(e));
    PutVint(file, folder ? 0x10 : 0x20);  // DOS attributes
    if (!folder) Put32(file, Crc32(e.content));
    PutVint(file, 0);  // version 0, stored, 128 KiB dictionary
    PutVint(file, 0);  // Windows
    PutVint(file, name.size());
    file += name;
    header(file);
    if (!folder) out += e.content;
  }
  header(std::string("\x05\x00\x00", 3));  // the end, of the last volume
  return out;
}

}  // namespace kestron
