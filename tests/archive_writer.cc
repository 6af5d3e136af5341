#include "archive_writer.h"

#include <archive_entry.h>
#include <gtest/gtest.h>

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

}  // namespace

void WriteArchive(const std::string& file, const std::vector<ArchiveEntry>& entries,
                  int format, int filter) {
  archive* out = archive_write_new();
  archive_write_set_format(out, format);
  if (filter != ARCHIVE_FILTER_NONE) archive_write_add_filter(out, filter);
  ASSERT_EQ(archive_write_open_filename(out, file.c_str()), ARCHIVE_OK);
  for (const ArchiveEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    if (e.linkTarget.empty()) {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    } else {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.linkTarget.c_str());
    }
    archive_entry_set_perm(entry, 0644);
    archive_write_header(out, entry);
    if (e.linkTarget.empty()) archive_write_data(out, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(out);
  archive_write_free(out);
}

std::string LhaArchive(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  for (const ArchiveEntry& e : entries) {
    std::string header = "-lh0-";
    Put32(header, static_cast<uint32_t>(e.content.size()));  // packed
    Put32(header, static_cast<uint32_t>(e.content.size()));  // original
    Put32(header, 0x5d960000u);                              // a DOS time
    header.push_back(0x20);                                  // attribute
    header.push_back(0);                                     // level 0
    header.push_back(static_cast<char>(e.path.size()));
    header += e.path;
    Put16(header, Crc16(e.content));
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    out.push_back(static_cast<char>(header.size()));
    out.push_back(static_cast<char>(sum & 0xff));
    out += header + e.content;
  }
  out.push_back(0);  // the end
  return out;
}

std::string RarArchive(const std::vector<ArchiveEntry>& entries) {
  std::string out("Rar!\x1a\x07\x00", 7);
  auto block = [&](std::string body) {  // body from HEAD_TYPE on
    std::string b;
    Put16(b, Crc32(body) & 0xffff);
    out += b + body;
  };
  std::string main;
  main.push_back(0x73);
  Put16(main, 0);   // flags
  Put16(main, 13);  // size
  Put16(main, 0);
  Put32(main, 0);
  block(main);
  for (const ArchiveEntry& e : entries) {
    std::string file;
    file.push_back(0x74);
    Put16(file, 0x8000);  // a long block: packed data follows
    Put16(file, static_cast<uint32_t>(32 + e.path.size()));
    Put32(file, static_cast<uint32_t>(e.content.size()));  // packed
    Put32(file, static_cast<uint32_t>(e.content.size()));  // unpacked
    file.push_back(0);                                     // MS-DOS
    Put32(file, Crc32(e.content));
    Put32(file, 0x5d960000u);  // a DOS time
    file.push_back(20);        // version needed
    file.push_back(0x30);      // stored
    Put16(file, static_cast<uint32_t>(e.path.size()));
    Put32(file, 0x20);  // attributes
    file += e.path;
    block(file);
    out += e.content;
  }
  std::string end;
  end.push_back(0x7b);
  Put16(end, 0x4000);
  Put16(end, 7);
  block(end);
  return out;
}

}  // namespace kestron
