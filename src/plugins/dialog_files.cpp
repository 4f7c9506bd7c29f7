// The file dialogs of the dialog plug-in (open, save; arguments and answers in dialog.cpp),
// through GtkFileChooserNative: the desktop's own file chooser where a portal provides one, GTK's
// dialog otherwise.
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ui_language.hpp"
#include "core/ui_texts.hpp"
#include "plugins/dialog.hpp"

namespace murmurpad::plugins {
namespace {

namespace fs = std::filesystem;
using commands::CommandArgs;

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// Each field read hands back a plain value, so the outcome for the whole record is what finish
// returns.
Result<DialogFilter> decode_json(const json::Value& value, json::As<DialogFilter>) {
  json::Record record(value, "DialogFilter");
  DialogFilter filter{.name = record.field<std::string>("name"),
                      .extensions = record.field<std::vector<std::string>>("extensions")};
  return record.finish(std::move(filter));
}

struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<DialogFilter> filters;
  bool can_create_directories = true;
};

// Serves open and save alike. An absent canCreateDirectories counts as true, while absent
// directory and multiple count as false.
Result<FileDialogOptions> decode_json(const json::Value& value, json::As<FileDialogOptions>) {
  json::Record record(value, "DialogOptions");
  FileDialogOptions options{
      .title = record.optional_field<std::string>("title"),
      .default_path = record.optional_field<std::string>("defaultPath"),
      .directory = record.field_or<bool>("directory", false),
      .multiple = record.field_or<bool>("multiple", false),
      .filters = record.field_or<std::vector<DialogFilter>>("filters", {}),
      .can_create_directories = record.optional_field<bool>("canCreateDirectories").value_or(true),
  };
  return record.finish(std::move(options));
}

// "wav" -> "*.[wW][aA][vV]": extensions match in any case, as users name their files.
std::string extension_pattern(std::string_view extension) {
  // ".wav" and "wav" give the same pattern. Only one leading dot is dropped.
  if (extension.starts_with('.')) extension.remove_prefix(1);
  // The bare star also matches names without a dot, which "*.*" would miss.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    // std::isalpha is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes. Bytes that are not letters are copied as they are: "mp3" becomes "*.[mM][pP]3".
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(byte));
      pattern += static_cast<char>(std::toupper(byte));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// The patterns of one filter are alternatives: a file is listed when it matches at least one of
// them.
void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& wanted : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// With the error code, a missing or unreadable path counts as no folder instead of throwing.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// An existing folder opens there; a file path opens in its folder, with the file selected
// (open) or its name filled in (save); a bare name is only filled in.
void apply_default_path(GtkFileChooser* chooser, const std::string& text, bool saving) {
  const fs::path path(text);
  if (is_folder(path)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // For "/music/take.wav" this is "/music"; for the bare name "take.wav" it is empty, and the
  // chooser keeps its own starting folder.
  const fs::path folder = path.parent_path();
  if (!folder.empty() && is_folder(folder)) {
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  if (!saving) {
    std::error_code error;
    if (fs::exists(path, error)) gtk_file_chooser_select_filename(chooser, path.c_str());
    return;
  }
  // Empty when the path ends in a slash: "/music/new/", where that folder does not exist, leaves
  // the name unset.
  const std::string name = path.filename().string();
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
}

struct FileDialogState {
  bool multiple = false;
  DialogReply reply;
};

// With `multiple`, a single chosen file still answers as a list of one. An accepted dialog that
// yields no local file answers null, like a cancelled one.
commands::CommandAnswer chosen_paths(GtkFileChooser* chooser, bool multiple) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);  // local files only
  for (GSList* item = names; item != nullptr; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  // The list and its strings belong to the caller; the loop has copied the texts, so both can be
  // freed here.
  g_slist_free_full(names, g_free);
  if (paths.empty()) return commands::null_answer();
  if (multiple) return commands::value_answer(nlohmann::ordered_json(paths));
  return commands::string_to_json_response(std::move(paths.front()));
}

// The answer is sent before the reference is dropped: when the last reference goes, the callback
// set by answer_when_gone offers null, which counts only if nothing was answered before. The paths
// must also be read while the chooser still exists.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<FileDialogState*>(data);
  state->reply->send(response == GTK_RESPONSE_ACCEPT
                         ? chosen_paths(GTK_FILE_CHOOSER(dialog), state->multiple)
                         : commands::null_answer());
  g_object_unref(dialog);
}

void show_file_dialog(const CommandArgs& args, std::string_view command, bool saving,
                      GtkWindow* parent, const DialogReply& reply) {
  // Malformed options are answered at once, before a dialog exists; without this reply nothing
  // else would answer the request.
  Result<FileDialogOptions> options = record_argument<FileDialogOptions>(args, "options", command);
  if (!options) {
    reply->send(commands::error_answer(std::move(options.error())));
    return;
  }
  // Saving always names one file, so directory and multiple have no effect there even when the
  // page sends them.
  const bool folders = !saving && options->directory;
  const bool multiple = !saving && options->multiple;
  const GtkFileChooserAction action = saving    ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title =
      options->title.value_or(core::translate_ui_text(saving    ? "dialog.save_file"
                                                      : folders ? "dialog.open_folder"
                                                                : "dialog.open_file",
                                                      core::current_ui_language()));
  // The buttons are the toolkit's own, in the language its texts were started in.
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_create_folders(chooser, options->can_create_directories);
  // Asks before an existing file is chosen as the target; opening needs no such question.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
  add_filters(chooser, options->filters);
  if (options->default_path) apply_default_path(chooser, *options->default_path, saving);

  // The reference made above is the dialog's own until its response; dropping it then ends it.
  answer_when_gone(G_OBJECT(native), reply, commands::null_answer());
  // The state is freed with the signal connection rather than in the handler, so it is also
  // released when the dialog goes away without a response.
  g_signal_connect_data(
      native, "response", G_CALLBACK(on_file_response), new FileDialogState{multiple, reply},
      [](gpointer data, GClosure*) { delete static_cast<FileDialogState*>(data); },
      GConnectFlags(0));
  // Returns at once with the dialog still open. The reply lives on through the shared pointers
  // held by the weak callback and the response state.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void open_dialog(const CommandArgs& args, GtkWindow* parent, const DialogReply& reply) {
  show_file_dialog(args, "plugin:dialog|open", false, parent, reply);
}

void save_dialog(const CommandArgs& args, GtkWindow* parent, const DialogReply& reply) {
  show_file_dialog(args, "plugin:dialog|save", true, parent, reply);
}

}  // namespace

// The two signatures name different option types, but both operations decode their options as
// FileDialogOptions and differ only in the `saving` flag.
void register_file_dialogs() {
  register_dialog_operation("plugin:dialog|open", "options?: OpenDialogOptions", &open_dialog);
  register_dialog_operation("plugin:dialog|save", "options?: SaveDialogOptions", &save_dialog);
}

}  // namespace murmurpad::plugins
