// Changing a week file's text without writing every record's text again. Adding a record in place:
// The record's text takes the place of the array's closing "\n]", and only those bytes are written
// and flushed: an addition costs what it adds, not what the week already holds. A write cut short
// (the power lost meanwhile) leaves the week's earlier records whole, followed by a torn tail;
// records_before_torn_tail() reads such a text as the week it was before, or after, the addition.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_record.hpp"
#include "history/week_cache.hpp"
#include "runtime/result.hpp"

namespace murmurpad::history {

// Puts `records_text` (the text after the file's last record, ",\n  {…}") and a new closing
// "\n]" in place of the closing "\n]" of the file at `path`, flushes it and sets the file's
// permission bits to 0600. Only the file version `stamp` is added to: a file of another version,
// one that does not end with "\n]" or one that cannot be opened for writing in place is left
// untouched and the answer is nullopt. Otherwise the answer is the file's new version. The caller
// holds the file's lock.
Result<std::optional<FileStamp>> append_in_place(const std::filesystem::path& path,
                                                 const FileStamp& stamp,
                                                 std::string_view records_text);

// The records of a week text that does not parse because its last addition was cut short: the
// records up to the last whole one, when what follows it is the start of a torn addition (a part
// of ",\n  {…}" or of the closing "\n]", then zero bytes, if any). nullopt for any other text.
std::optional<std::vector<HistoryRecord>> records_before_torn_tail(std::string_view text);

// The text of a week the store wrote (`text`, holding `count` records) without the records whose
// places `keep` refuses, in the layout the store writes; nullopt when the text does not hold
// `count` records in that layout. Without any record kept, the answer is empty.
std::optional<std::string> week_text_without(std::string_view text, std::size_t count,
                                             const std::function<bool(std::size_t)>& keep);

}  // namespace murmurpad::history
