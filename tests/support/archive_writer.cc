#include "support/archive_writer.h"

#include <archive_entry.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "support/crc32.h"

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

uint32_t Little16(const std::string& bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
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

// Bits, the first in the lowest place of each byte, as deflate writes them.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  void Put(uint64_t bits, int count) {  // the lowest `count` (up to 32) bits
    pending_ |= bits << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<char>(pending_ & 0xff));
      pending_ >>= 8;
      filled_ -= 8;
    }
  }
  void Flush() {
    if (filled_ > 0) Put(0, 8 - filled_);
  }

 private:
  std::string& out_;
  uint64_t pending_ = 0;
  int filled_ = 0;
};

// Some bits to write, in the order deflate writes them.
struct Code {
  uint64_t bits = 0;
  int count = 0;
  // Adds a Huffman code, which deflate writes from its highest bit.
  Code& Huffman(uint32_t code, int length) {
    for (int k = length - 1; k >= 0; --k) Extra((code >> k) & 1u, 1);
    return *this;
  }
  Code& Extra(uint64_t value, int length) {
    bits |= value << count;
    count += length;
    return *this;
  }
};

// Deflate's fixed Huffman code for a literal, a length code or the end.
Code FixedSymbol(uint32_t symbol) {
  if (symbol < 144) return Code().Huffman(0x30 + symbol, 8);
  if (symbol < 256) return Code().Huffman(0x190 + symbol - 144, 9);
  if (symbol < 280) return Code().Huffman(symbol - 256, 7);
  return Code().Huffman(0xc0 + symbol - 280, 8);
}

// A back-reference of `length` (3 to 258) bytes `distance` (1 to 32768)
// back, in deflate's fixed code.
Code Match(uint32_t length, uint32_t distance) {
  static const uint32_t kLengths[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                      15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const uint32_t kDistances[] = {1,    2,    3,    4,     5,     7,    9,    13,
                                        17,   25,   33,   49,    65,    97,   129,  193,
                                        257,  385,  513,  769,   1025,  1537, 2049, 3073,
                                        4097, 6145, 8193, 12289, 16385, 24577};
  int l = 28;
  while (kLengths[l] > length) --l;
  int d = 29;
  while (kDistances[d] > distance) --d;
  Code code = FixedSymbol(257 + static_cast<uint32_t>(l));
  code.Extra(length - kLengths[l], l < 8 || l == 28 ? 0 : (l - 4) / 4);
  code.Huffman(static_cast<uint32_t>(d), 5);
  return code.Extra(distance - kDistances[d], d < 4 ? 0 : (d - 2) / 2);
}

void Put(BitWriter& bits, const Code& code) { bits.Put(code.bits, code.count); }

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

namespace {

// A RAR 4 file header, or a subblock (type 0x7a) of the same layout, for
// `packed` bytes of data: its fields from HEAD_TYPE on.
std::string Rar4FileHeader(char type, uint32_t flags, const std::string& name,
                           uint32_t packed, uint32_t unpacked, uint32_t dataCrc,
                           uint32_t attributes, const std::string& subData = "") {
  std::string file;
  file.push_back(type);
  Put16(file, 0x8000 | flags);  // a long block: packed data follows
  Put16(file, static_cast<uint32_t>(32 + name.size() + subData.size()));
  Put32(file, packed);
  Put32(file, unpacked);
  file.push_back(0);  // MS-DOS
  Put32(file, dataCrc);
  Put32(file, 0x5d960000u);  // a DOS time
  file.push_back(20);        // version needed
  file.push_back(0x30);      // stored
  Put16(file, static_cast<uint32_t>(name.size()));
  Put32(file, attributes);
  return file + name + subData;
}

// A RAR 4 recovery record (fields from HEAD_TYPE on, and its data) for the
// `archive` before it, as its data holds one: a single recovery sector, the XOR of the archive's 512-byte sectors,
// then the low half of each sector's CRC-32. Its subblock says so after
// the name: "Protect+", the recovery sectors, the sectors protected.
std::string Rar4RecoveryRecord(const std::string& archive) {
  constexpr size_t kSector = 512;
  const size_t sectors = (archive.size() + kSector - 1) / kSector;
  std::string data(kSector, '\0');
  std::string crcs;
  for (size_t k = 0; k < sectors; ++k) {
    std::string sector = archive.substr(k * kSector, kSector);
    for (size_t i = 0; i < sector.size(); ++i) data[i] = static_cast<char>(data[i] ^ sector[i]);
    Put16(crcs, Crc32(sector) & 0xffff);
  }
  data += crcs;
  std::string subData = "Protect+";
  Put32(subData, 1);
  Put32(subData, static_cast<uint32_t>(sectors));
  Put32(subData, 0);  // the high half of the sectors' count
  const uint32_t size = static_cast<uint32_t>(data.size());
  return Rar4FileHeader(0x7a, 0x4000, "RR", size, size, Crc32(data), 0, subData) + data;
}

}  // namespace

std::string RarArchive(const std::vector<ArchiveEntry>& entries, RarVariant variant) {
  const bool firstVolume = variant == RarVariant::kFirstVolume;
  const bool middleVolume = variant == RarVariant::kMiddleVolume;
  const bool recovery = variant == RarVariant::kRecoveryRecord;
  std::string out("Rar!\x1a\x07\x00", 7);
  auto block = [&](std::string body) {  // body from HEAD_TYPE on, its data after
    std::string b;
    Put16(b, Crc32(body.substr(0, Little16(body, 3) - 2)) & 0xffff);
    out += b + body;
  };
  std::string main;
  main.push_back(0x73);
  // A volume; headers encrypted; a recovery record.
  Put16(main, firstVolume || middleVolume                 ? 0x0001
              : variant == RarVariant::kEncryptedHeaders ? 0x0080
              : recovery                                 ? 0x0040
                                                         : 0);
  Put16(main, 13);  // size
  Put16(main, 0);
  Put32(main, 0);
  block(main);
  for (const ArchiveEntry& e : entries) {
    const size_t half = e.content.size() / 2;
    const std::string data = firstVolume    ? e.content.substr(0, half)
                             : middleVolume ? e.content.substr(half)
                                            : e.content;
    // Continued from the last volume, in the next one.
    const uint32_t split = (middleVolume ? 0x0001 : 0) | (firstVolume || middleVolume ? 0x0002 : 0);
    block(Rar4FileHeader(0x74, split, e.path, static_cast<uint32_t>(data.size()), DeclaredSize(e),
                         Crc32(data), 0x20) +
          data);
  }
  if (recovery) block(Rar4RecoveryRecord(out));
  std::string end;
  end.push_back(0x7b);
  // A next volume follows.
  Put16(end, 0x4000 | (firstVolume || middleVolume ? 0x0001 : 0));
  Put16(end, 7);
  block(end);
  return out;
}

std::string Rar5Archive(const std::vector<ArchiveEntry>& entries, Rar5Variant variant) {
  const bool quickOpen = variant == Rar5Variant::kQuickOpen;
  const bool middleVolume = variant == Rar5Variant::kMiddleVolume;
  std::string out("Rar!\x1a\x07\x01\x00", 8);
  // A header: its CRC, its size and `body`, the fields from the type on.
  auto headerOf = [](const std::string& body) {
    std::string sized;
    PutVint(sized, body.size());
    sized += body;
    std::string whole;
    Put32(whole, Crc32(sized));
    return whole + sized;
  };
  // The main header. With a quick-open record, its extra area holds a
  // locator: the record's distance from this header, in a number of four
  // bytes written once the distance is known.
  const size_t mainAt = out.size();
  std::string main;
  PutVint(main, 1);                      // main
  PutVint(main, quickOpen ? 0x0001 : 0);  // an extra area
  std::string locator;
  if (quickOpen) {
    PutVint(locator, 6);  // the record's size
    PutVint(locator, 1);  // a locator
    PutVint(locator, 1);  // the quick-open offset is there
    locator += std::string("\x80\x80\x80\x00", 4);
    PutVint(main, locator.size());
  }
  PutVint(main, middleVolume ? 0x0003 : 0);  // a volume, and its number
  if (middleVolume) PutVint(main, 1);         // the second volume
  main += locator;
  out += headerOf(main);
  // The file headers, each after the last, kept for the quick-open record.
  std::vector<std::pair<size_t, std::string>> headers;
  for (const ArchiveEntry& e : entries) {
    const bool folder = IsFolder(e);
    const std::string name = folder ? e.path.substr(0, e.path.size() - 1) : e.path;
    const std::string data = folder ? "" : middleVolume ? e.content.substr(e.content.size() / 2)
                                                        : e.content;
    std::string file;
    PutVint(file, 2);  // a file
    // A data area follows (empty for a folder), continued from the last
    // volume and in the next one.
    PutVint(file, 0x0002 | (middleVolume ? 0x0018 : 0));
    PutVint(file, data.size());
    PutVint(file, folder ? 0x0001 : 0x0004);  // a folder, or a file with a CRC
    PutVint(file, folder ? 0 : DeclaredSize(e));
    PutVint(file, folder ? 0x10 : 0x20);  // DOS attributes
    if (!folder) Put32(file, Crc32(data));
    PutVint(file, 0);  // version 0, stored, 128 KiB dictionary
    PutVint(file, 0);  // Windows
    PutVint(file, name.size());
    file += name;
    headers.emplace_back(out.size(), headerOf(file));
    out += headers.back().second + data;
  }
  if (quickOpen) {
    // Its data: a cache record for each file header, its CRC-32, its size,
    // no flags, the header's distance back from the record, the header.
    const size_t qoAt = out.size();
    std::string cache;
    for (const auto& [at, header] : headers) {
      std::string fields;
      PutVint(fields, 0);
      PutVint(fields, qoAt - at);
      PutVint(fields, header.size());
      fields += header;
      std::string sized;
      PutVint(sized, fields.size());
      sized += fields;
      Put32(cache, Crc32(sized));
      cache += sized;
    }
    std::string service;
    PutVint(service, 3);       // a service header
    PutVint(service, 0x0006);  // a data area; skipped when unknown
    PutVint(service, cache.size());
    PutVint(service, 0);  // no file flags
    PutVint(service, cache.size());
    PutVint(service, 0);  // attributes
    PutVint(service, 0);  // stored
    PutVint(service, 0);  // Windows
    PutVint(service, 2);
    service += "QO";
    out += headerOf(service) + cache;
    // The locator's distance, now known, in its four bytes.
    std::string distance;
    const size_t value = qoAt - mainAt;
    for (int k = 0; k < 4; ++k) {
      distance.push_back(static_cast<char>((value >> (7 * k) & 0x7f) | (k < 3 ? 0x80 : 0)));
    }
    const size_t mainSize = headerOf(main).size();
    main.replace(main.size() - 4, 4, distance);
    out.replace(mainAt, mainSize, headerOf(main));
  }
  // The end: of a volume that is not the last one, or of the last.
  std::string end("\x05\x00", 2);
  PutVint(end, middleVolume ? 0x0001 : 0);
  out += headerOf(end);
  return out;
}

std::string GzipOfRepeats(const std::string& prefix, const std::string& block,
                          int64_t count, const std::string& suffix) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);  // Unix
  BitWriter bits(out);
  bits.Put(1, 1);  // the last block,
  bits.Put(1, 2);  // in the fixed code
  for (unsigned char c : prefix + (count > 0 ? block : "")) Put(bits, FixedSymbol(c));
  // The repeats: back-references 258 bytes long, the last one or two
  // shorter (never below 3).
  const uint32_t distance = static_cast<uint32_t>(block.size());
  const int64_t left = (count - 1) * static_cast<int64_t>(block.size());
  int64_t longOnes = left > 0 ? left / 258 : 0;
  int64_t rest = left > 0 ? left % 258 : 0;
  if (rest > 0 && rest < 3) {
    --longOnes;
    rest += 258;
  }
  // `group` of the long ones fill whole bytes: from the second group on,
  // each writes the bytes of the one before, which are copied instead.
  const Code longest = Match(258, distance);
  const int group = 8 / std::gcd(longest.count, 8);
  int64_t written = 0;
  for (; written < longOnes && written < 2 * group; ++written) Put(bits, longest);
  if (const int64_t groups = (longOnes - written) / group; groups > 0) {
    std::string run = out.substr(out.size() - static_cast<size_t>(group * longest.count / 8));
    const size_t bytes = run.size() * static_cast<size_t>(groups);
    while (run.size() * 2 <= bytes) run += run;
    out += run;
    out.append(run, 0, bytes - run.size());
    written += groups * group;
  }
  for (; written < longOnes; ++written) Put(bits, longest);
  if (rest > 258) Put(bits, Match(static_cast<uint32_t>(rest - 3), distance));
  if (rest > 0) Put(bits, Match(static_cast<uint32_t>(rest > 258 ? 3 : rest), distance));
  for (unsigned char c : suffix) Put(bits, FixedSymbol(c));
  Put(bits, FixedSymbol(256));
  bits.Flush();
  // The CRC of the repeats, doubling up; then all of it, and the size.
  auto crcOf = [](const std::string& data) {
    return crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  };
  uLong repeats = crc32(0, nullptr, 0);
  uLong power = crcOf(block);
  z_off_t powerLength = static_cast<z_off_t>(block.size());
  for (int64_t n = count; n > 0; n >>= 1) {
    if (n & 1) repeats = crc32_combine(repeats, power, powerLength);
    power = crc32_combine(power, power, powerLength);
    powerLength *= 2;
  }
  const z_off_t repeated = static_cast<z_off_t>(count * static_cast<int64_t>(block.size()));
  uLong crc = crc32_combine(crcOf(prefix), repeats, repeated);
  crc = crc32_combine(crc, crcOf(suffix), static_cast<z_off_t>(suffix.size()));
  Put32(out, static_cast<uint32_t>(crc));
  Put32(out, static_cast<uint32_t>(prefix.size() + count * block.size() + suffix.size()));
  return out;
}

namespace {

// A tar header block with its checksum, the rest already in `header`.
std::string WithTarChecksum(std::string header) {
  std::fill(header.begin() + 148, header.begin() + 156, ' ');
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(header.data() + 148, 8, "%06o", sum);
  return header;
}

// A number in a tar field of `width` bytes: octal digits and a NUL.
void PutOctal(std::string& header, size_t at, size_t width, int64_t value) {
  std::snprintf(header.data() + at, width, "%0*llo", static_cast<int>(width - 1),
                static_cast<unsigned long long>(value));
}

// `count` empty regions at offset 1 of an old-style GNU sparse map, from
// `at`: each an offset and a length of 12 bytes.
void PutEmptyRegions(std::string& block, size_t at, int count) {
  for (int k = 0; k < count; ++k) {
    PutOctal(block, at + 24 * static_cast<size_t>(k), 12, 1);
    PutOctal(block, at + 24 * static_cast<size_t>(k) + 12, 12, 0);
  }
}

std::string TarHeaderOf(const std::string& name, int64_t size, char type, const char* magic) {
  std::string header(512, '\0');
  header.replace(0, std::min<size_t>(name.size(), 100), name, 0, 100);
  PutOctal(header, 100, 8, 0644);
  PutOctal(header, 108, 8, 0);
  PutOctal(header, 116, 8, 0);
  PutOctal(header, 124, 12, size);
  PutOctal(header, 136, 12, 1600000000);
  header[156] = type;
  std::memcpy(header.data() + 257, magic, 8);
  return header;
}

}  // namespace

std::string TarHeader(const std::string& name, int64_t size) {
  return WithTarChecksum(TarHeaderOf(name, size, '0', "ustar\x00" "00"));
}

std::string GnuSparseHeader(const std::string& name) {
  std::string header = TarHeaderOf(name, 0, 'S', "ustar  \0");
  PutEmptyRegions(header, 386, 4);
  header[482] = 1;  // extension blocks follow
  PutOctal(header, 483, 12, 1);  // the file's size
  return WithTarChecksum(header);
}

std::string GnuSparseExtension(bool more) {
  std::string block(512, '\0');
  PutEmptyRegions(block, 0, 21);
  block[504] = more ? 1 : 0;
  return block;
}

}  // namespace kestron
