/*
 * Matches the fields of a struct against a JSON object by key, or against an array by position,
 * and decides which error to report. Fields are claimed one after another in declaration order,
 * and check() comes after the last claim, because the claimed names serve as the list of known
 * fields and their number as the expected length. Faults are collected with their member index
 * rather than returned at once, so that the one standing earliest in the object wins, whatever
 * order the fields were claimed in.
 */
#include <algorithm>

#include "json/messages.hpp"
#include "json/strict_reader.hpp"
#include "json/syntax.hpp"
#include "json/tree.hpp"

namespace murmurpad::json {

Record::Record(const Value& value, std::string name, RecordRules rules)
    : value_(value), name_(std::move(name)), rules_(rules) {
  if (value.kind() != Value::Kind::kObject && value.kind() != Value::Kind::kArray) {
    // Reads name_, not name, which the initializer has already moved from.
    failed_ = value.invalid_type(rules.expected.empty() ? "struct " + name_
                                                        : std::string(rules.expected));
  }
}

// Leaves value_ empty, so claim() and check() must test failed_ before they dereference it.
Record::Record(std::string error, std::string name)
    : name_(std::move(name)), failed_(std::move(error)) {}

std::optional<Value> Record::claim(std::string_view key, bool optional, bool has_fallback) {
  fields_.emplace_back(key);
  if (failed_) return std::nullopt;
  const Value& record = *value_;
  if (record.kind() == Value::Kind::kArray) {
    const std::size_t index = fields_.size() - 1;
    current_index_ = index;
    if (index < record.size()) return record.element(index);
    // Being optional does not excuse a missing array element, only a fallback does. For three
    // required fields and [1], the second claim records index 1, giving "invalid length 1,
    // expected struct ... with 3 elements".
    if (!has_fallback && !missing_element_) missing_element_ = index;
    return std::nullopt;
  }

  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record.key(i) != key) continue;
    if (!first) {
      first = i;
      continue;
    }
    // The reader refuses the second occurrence as soon as it reads its key.
    const detail::Member& repeated = detail::Access::node(record).members[i];
    note_fault(i, "duplicate field `" + std::string(key) + "`" +
                      detail::Access::tree(record).after_value(repeated.key_end, false));
    break;
  }
  if (!first) {
    if (!optional && !has_fallback && !missing_field_) missing_field_ = std::string(key);
    return std::nullopt;
  }
  current_index_ = *first;
  return record.member(*first);
}

// Keeps the lowest index: after a fault at member 4, one at member 2 replaces it, and a later one
// at 3 is ignored.
void Record::note_fault(std::size_t index, std::string error) {
  if (!first_fault_ || index < first_fault_->first) first_fault_.emplace(index, std::move(error));
}

std::optional<std::pair<std::size_t, std::string>> Record::unknown_member_fault() const {
  const detail::Node& node = detail::Access::node(*value_);
  for (std::size_t i = 0; i < node.members.size(); ++i) {
    const detail::Member& member = node.members[i];
    if (std::find(fields_.begin(), fields_.end(), member.key) != fields_.end()) continue;
    std::string message = "unknown field `" + member.key + "`, ";
    // The empty list is handled apart because one_of would give "one of " with nothing after it.
    message += fields_.empty() ? "there are no fields" : "expected " + detail::one_of(fields_);
    return std::pair(i, message + detail::Access::tree(*value_).after_value(member.key_end, false));
  }
  return std::nullopt;
}

Result<> Record::check() const {
  if (failed_) return fail(*failed_);
  const Value& record = *value_;
  const detail::Tree& tree = detail::Access::tree(record);
  const detail::Node& node = detail::Access::node(record);

  std::optional<std::pair<std::size_t, std::string>> fault = first_fault_;
  if (rules_.refuse_unknown_members && node.kind == Value::Kind::kObject) {
    auto unknown = unknown_member_fault();
    // An unknown member at index 1 displaces a fault at index 3, since it is met first in the
    // text.
    if (unknown && (!fault || unknown->first < fault->first)) fault = std::move(unknown);
  }
  if (fault) return fail(std::move(fault->second));

  const std::size_t fields = fields_.size();
  if (node.kind == Value::Kind::kObject || record.size() < fields) {
    // The reader meets a syntax error before it can tell what is missing.
    if (node.truncated) return fail(*tree.syntax_error());
    if (missing_field_) return fail("missing field `" + *missing_field_ + "`" + tree.at(node.end));
    if (missing_element_) {
      return fail("invalid length " + std::to_string(*missing_element_) + ", expected struct " +
                  name_ + " with " + std::to_string(fields) +
                  (fields == 1 ? " element" : " elements") + tree.at(node.end));
    }
  } else if (record.size() > fields || node.truncated) {
    if (!tree.has_text()) {
      return fail("invalid length " + std::to_string(record.size()) +
                  ", expected fewer elements in array");
    }
    // The text is judged from the end of the last claimed element, or from just past the opening
    // bracket when the struct has no fields.
    const std::size_t last_end =
        fields == 0 ? node.start + 1 : detail::Access::node(record.element(fields - 1)).end;
    if (auto trailing = detail::sequence_end_fault(tree, last_end)) return fail(*trailing);
  }
  // Comes last, so it is reported only when the record itself has no fault.
  if (after_) return fail(*after_);
  return {};
}

}  // namespace murmurpad::json
