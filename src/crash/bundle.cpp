/*
 * Builds the support archive in stages: list the crash files, check the destination, open the
 * archive, add each file, then close. The listing and destination checks come before zip_open, so
 * their failures never involve libzip. Adding an entry opens its file and hands it to libzip,
 * which reads the content only at close. Until then the Archive object owns the handle, and any
 * early return discards it.
 */
#include "crash/bundle.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "crash/report_list.hpp"

namespace murmurpad::crash {
namespace {

namespace fs = std::filesystem;

constexpr zip_uint32_t kCompressionLevel = 6;
// Octal: 0100000 marks a regular file and 0644 gives the permissions. Unix modes sit in the upper
// 16 bits of a zip entry's external attributes, hence the shift by 16 where this is used.
constexpr zip_uint32_t kRegularFile0644 = 0100644;
// In a 32-bit zip size field this value itself marks a zip64 entry, so a file of exactly this size
// is refused as well.
constexpr std::uint64_t kZip32Limit = 0xFFFF'FFFFull;

struct Entry {
  std::string name;
  fs::path path;
};

std::string system_error() {
  return std::strerror(errno);
}

// The MS-DOS time and date fields of a UTC moment.
std::pair<zip_uint16_t, zip_uint16_t> dos_time_and_date(std::time_t moment) {
  std::tm utc{};
  gmtime_r(&moment, &utc);
  // Two-second steps: 13:45:31 gives 26624 + 1440 + 15 = 28079, and the odd second is lost.
  const auto time =
      static_cast<zip_uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  // tm_year counts from 1900 and DOS years from 1980, while tm_mon starts at 0 and DOS months at
  // 1. For 5 March 2024 this is (44 << 9) + (3 << 5) + 5 = 22629.
  const auto date =
      static_cast<zip_uint16_t>(((utc.tm_year - 80) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  return {time, date};
}

// The archive until it is closed; dropped unwritten otherwise.
class Archive {
 public:
  explicit Archive(zip_t* zip) : zip_(zip) {}
  ~Archive() {
    if (zip_ != nullptr) zip_discard(zip_);
  }
  // A copy would make two destructors discard the same handle.
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  zip_t* get() const { return zip_; }
  std::string error() const { return zip_strerror(zip_); }

  Result<> close() {
    // A failed zip_close leaves the handle allocated, so its error text can still be read and the
    // destructor discards it. A successful one frees the handle, which must then be forgotten.
    if (zip_close(zip_) != 0) return fail(error());
    zip_ = nullptr;
    return {};
  }

 private:
  zip_t* zip_;
};

Result<> check_destination(const fs::path& crash_dir, const fs::path& destination) {
  // Refuses an empty path and a bare root such as "/".
  if (!destination.has_relative_path()) return fail("Invalid destination path");
  const fs::path parent = destination.parent_path();
  std::error_code error;
  if (!parent.empty() && !fs::exists(parent, error))
    return fail("Destination folder does not exist");
  // A bare file name has no parent, so the current directory stands in for it in the checks below.
  const fs::path folder = parent.empty() ? fs::path(".") : parent;
  // Resolving both sides lets links and ".." compare equal: /a/x/../crashes is recognised as
  // /a/crashes.
  const fs::path resolved = fs::weakly_canonical(folder, error);
  if (!error && resolved == fs::weakly_canonical(crash_dir, error) && !error) {
    return fail("Destination must be outside the crash reports folder");
  }
  if (fs::is_directory(destination, error)) {
    return fail("Failed to create zip file: " +
                std::make_error_code(std::errc::is_a_directory).message());
  }
  // The folder is tested rather than the destination file, because creating the temporary file and
  // renaming it both need write access to the folder.
  if (::access(folder.c_str(), W_OK) != 0)
    return fail("Failed to create zip file: " + system_error());
  return {};
}

Result<> add_entry(Archive& archive, const Entry& entry,
                   std::pair<zip_uint16_t, zip_uint16_t> stamp) {
  std::FILE* file = std::fopen(entry.path.c_str(), "rb");
  if (file == nullptr) {
    return fail("Failed to read crash file '" + entry.path.string() + "': " + system_error());
  }
  struct stat metadata {};
  // Measuring the open stream instead of the path ties the size to the very file that will be
  // read, even if the name is replaced meanwhile.
  if (::fstat(::fileno(file), &metadata) != 0) {
    // Taken before fclose, which may change errno.
    const std::string cause = system_error();
    std::fclose(file);
    return fail("Failed to read crash file '" + entry.path.string() + "': " + cause);
  }
  const auto size = static_cast<std::uint64_t>(metadata.st_size);
  if (size >= kZip32Limit) {
    std::fclose(file);
    return fail("Failed to write zip entry: " + entry.path.filename().string() +
                " is too large for the archive");
  }
  // A known length keeps libzip from reserving a large-file field for the entry.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, static_cast<zip_int64_t>(size), &error);
  // Without a source the stream still belongs to this function. Once the source exists it owns the
  // stream, so later paths must not call fclose.
  if (source == nullptr) {
    std::fclose(file);
    const std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail("Failed to write zip entry: " + cause);
  }
  zip_error_fini(&error);
  const zip_int64_t index =
      zip_file_add(archive.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  // zip_file_add takes over the source only on success; after a failure it must be freed here,
  // which also closes the file.
  if (index < 0) {
    zip_source_free(source);
    return fail("Failed to add zip entry: " + archive.error());
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, kCompressionLevel) != 0 ||
      zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX,
                                       kRegularFile0644 << 16) != 0 ||
      zip_file_set_dostime(archive.get(), at, stamp.first, stamp.second, 0) != 0) {
    return fail("Failed to add zip entry: " + archive.error());
  }
  return {};
}

}  // namespace

Result<> export_crash_bundle(const fs::path& crash_dir, const fs::path& destination) {
  const std::time_t started = std::time(nullptr);
  Result<CrashDirListing> listing = read_crash_dir(crash_dir);
  if (!listing) return fail(listing.error());
  std::vector<Entry> entries;
  for (const CrashLogFile& log : listing->crash_logs) {
    entries.push_back({"crashes/" + log.file_name, log.path});
  }
  for (const MinidumpFile& dump : listing->minidumps) {
    entries.push_back({"crashes/" + dump.file_name, dump.path});
  }
  if (entries.empty()) return fail("No crash reports found");
  if (Result<> checked = check_destination(crash_dir, destination); !checked) return checked;

  int open_error = 0;
  // ZIP_TRUNCATE makes libzip ignore the entries of an existing archive; the file on disk stays
  // until close replaces it.
  zip_t* zip = zip_open(destination.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &open_error);
  if (zip == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, open_error);
    const std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail("Failed to create zip file: " + cause);
  }
  Archive archive(zip);
  const auto stamp = dos_time_and_date(started);
  for (const Entry& entry : entries) {
    if (Result<> added = add_entry(archive, entry, stamp); !added) return added;
  }
  // libzip compresses the files into a temporary file beside the destination here and renames it
  // over the destination when everything was written.
  if (Result<> closed = archive.close(); !closed) {
    return fail("Failed to finalize zip bundle: " + closed.error());
  }
  return {};
}

}  // namespace murmurpad::crash
