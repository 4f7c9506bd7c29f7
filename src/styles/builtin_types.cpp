// The built-in descriptions, example applications and default rules of the five types.
#include <string>
#include <vector>

#include "styles/style_types.hpp"

namespace murmurpad::styles {
namespace {

// Makes one application-name rule per name, in the given order, with a star on both sides: "Zed"
// becomes "*Zed*". The pattern is a string of its own, so the rules do not depend on the list
// passed in.
std::vector<MatchRule> app_name_rules(std::initializer_list<std::string_view> names) {
  std::vector<MatchRule> rules;
  rules.reserve(names.size());
  for (std::string_view name : names) {
    rules.push_back({MatchField::AppName, "*" + std::string(name) + "*"});
  }
  return rules;
}

// Follows the example applications of the Coding type with two differences: "IntelliJ" is used in
// place of "IntelliJ IDEA", and "Code Blocks" is added beside "Code::Blocks" for the spelling
// without colons. A new editor or terminal has to be entered in both lists, because neither is
// derived from the other.
std::vector<MatchRule> coding_rules() {
  return app_name_rules(
      {"Visual Studio Code", "VS Code", "Code", "Cursor", "Xcode", "Visual Studio", "IntelliJ",
       "WebStorm", "PyCharm", "Android Studio", "CLion", "GoLand", "Rider", "Fleet", "Zed",
       "Eclipse", "NetBeans", "Qt Creator", "Code::Blocks", "Code Blocks", "KDevelop", "Kate",
       "Geany", "Sublime Text", "TextMate", "BBEdit", "UltraEdit", "Helix", "Lapce", "Lite XL",
       "Neovim", "Vim", "Emacs", "Notepad", "Notepad++", "Terminal", "iTerm", "iTerm2", "iTerm 2",
       "Windows Terminal", "PowerShell", "Windows PowerShell", "Command Prompt", "Git Bash",
       "Cmder", "ConEmu", "MobaXterm", "PuTTY", "Termius", "Hyper", "Alacritty", "Kitty",
       "WezTerm", "Warp", "Tabby", "Terminator", "Tilix", "Guake", "Yakuake", "Cygwin", "MSYS2",
       "GNOME Terminal", "gnome-terminal", "Xfce Terminal", "xfce4-terminal", "LXTerminal",
       "MATE Terminal", "mate-terminal", "Konsole", "xterm"});
}

// Combines two kinds of rule, 15 on the application name followed by 5 on the window title, 20 in
// all. Short names stand for longer ones, such as "Newton" for the "Newton Mail" shown among the
// examples.
std::vector<MatchRule> email_rules() {
  std::vector<MatchRule> rules = app_name_rules(
      {"网易邮箱", "QQ邮箱", "阿里邮箱", "Mail", "Outlook", "Spark", "Airmail", "Thunderbird",
       "eM Client", "Postbox", "Superhuman", "Newton", "Canary", "Mimestream", "Hey"});
  // Web mail in a browser: the page title names the service.
  for (std::string_view title : {"Gmail", "Inbox", "邮箱", "mail.163.com", "mail.126.com"}) {
    // Gmail is recognised by this rule and not by an application name, since the application in
    // front is then the browser.
    rules.push_back({MatchField::Title, "*" + std::string(title) + "*"});
  }
  return rules;
}

}  // namespace

// Describes each type with its title, description, example names and rules. The examples and the
// rules are separate lists that differ on purpose of form: the first holds full product names, the
// second the text to look for. The optional field between them is left unset for all five types.
std::vector<StyleType> builtin_types_config() {
  // The size has to grow with any added type, because the entries are assigned by index and an
  // index of 5 would write past the end.
  std::vector<StyleType> types(5);
  // The rules add "Momo" and "Tantan", the Latin names of two applications that the examples list
  // only in Chinese.
  types[0] = {SceneType::Personal,
              "Personal messages",
              "This style applies in personal messengers",
              {"微信", "WeChat", "QQ", "陌陌", "探探", "Messages", "iMessage", "FaceTime",
               "WhatsApp", "Telegram", "Messenger", "Signal", "Snapchat", "Viber", "LINE",
               "KakaoTalk", "Skype", "Zalo", "IMO", "ICQ", "Element", "Threema", "Wire",
               "Session"},
              std::nullopt,
              app_name_rules({"微信", "WeChat", "QQ", "陌陌", "Momo", "探探", "Tantan",
                              "Messages", "FaceTime", "WhatsApp", "Telegram", "Messenger",
                              "Signal", "Snapchat", "Viber", "LINE", "KakaoTalk", "Skype", "Zalo",
                              "IMO", "ICQ", "Element", "Threema", "Wire", "Session"})};
  // The rules use the shorter "Teams" and "Meet" where the examples say "Microsoft Teams" and
  // "Google Meet", so one text covers the name with or without its maker.
  types[1] = {SceneType::Work,
              "Work messages",
              "This style applies in workplace messengers",
              {"钉钉", "DingTalk", "飞书", "Feishu", "Lark", "企业微信", "WeCom", "腾讯会议",
               "Tencent Meeting", "WeLink", "Slack", "Microsoft Teams", "Teams", "Discord",
               "Google Chat", "Zoom", "Webex", "Google Meet", "GoToMeeting", "BlueJeans",
               "RingCentral", "Notion", "Asana", "Monday", "ClickUp", "Linear", "Trello", "Jira",
               "Confluence", "Basecamp", "Flock", "Mattermost", "Rocket.Chat"},
              std::nullopt,
              app_name_rules({"钉钉", "DingTalk", "飞书", "Feishu", "Lark", "企业微信", "WeCom",
                              "腾讯会议", "Tencent Meeting", "WeLink", "Slack", "Teams",
                              "Discord", "Google Chat", "Zoom", "Webex", "Meet", "GoToMeeting",
                              "BlueJeans", "RingCentral", "Notion", "Asana", "Monday", "ClickUp",
                              "Linear", "Trello", "Jira", "Confluence", "Basecamp", "Mattermost",
                              "Rocket.Chat"})};
  types[2] = {SceneType::Coding,
              "Coding",
              "This style applies in coding apps and IDEs",
              {"Visual Studio Code", "VS Code", "Code", "Cursor", "Xcode", "Visual Studio",
               "IntelliJ IDEA", "WebStorm", "PyCharm", "Android Studio", "CLion", "GoLand",
               "Rider", "Fleet", "Zed", "Eclipse", "NetBeans", "Qt Creator", "Code::Blocks",
               "KDevelop", "Kate", "Geany", "Sublime Text", "TextMate", "BBEdit", "UltraEdit",
               "Helix", "Lapce", "Lite XL", "Neovim", "Vim", "Emacs", "Notepad", "Notepad++",
               "Terminal", "iTerm", "iTerm2", "iTerm 2", "Windows Terminal", "PowerShell",
               "Windows PowerShell", "Command Prompt", "Git Bash", "Cmder", "ConEmu", "MobaXterm",
               "PuTTY", "Termius", "Hyper", "Alacritty", "Kitty", "WezTerm", "Warp", "Tabby",
               "Terminator", "Tilix", "Guake", "Yakuake", "Cygwin", "MSYS2", "GNOME Terminal",
               "gnome-terminal", "Xfce Terminal", "xfce4-terminal", "LXTerminal", "MATE Terminal",
               "mate-terminal", "Konsole", "xterm"},
              std::nullopt,
              coding_rules()};
  // Texts can overlap between types: "QQ邮箱" here contains the "QQ" that is also a rule of the
  // Personal type.
  types[3] = {SceneType::Email,
              "Email",
              "This style applies in all major email apps",
              {"网易邮箱", "QQ邮箱", "阿里邮箱", "Mail", "Outlook", "Microsoft Outlook", "Spark",
               "Airmail", "Mailspring", "Thunderbird", "eM Client", "Postbox", "Superhuman",
               "Newton Mail", "Canary Mail", "Mimestream", "Hey", "Gmail"},
              std::nullopt,
              email_rules()};
  // Has neither examples nor rules, so no pattern ever selects this type; it stands for whatever
  // the other four leave over.
  types[4] = {SceneType::Other, "Other", "This style applies in all other apps", {},
              std::nullopt, {}};
  return types;
}

// Gives the id of the style a type starts with. Each id must name a row of the built-in style
// table with the same type. The choice is independent of the order numbers there: Personal starts
// with personal_energetic, which has order 2, while Work starts with work_formal, which has order
// 0.
std::string_view builtin_default_style_id(SceneType type) {
  switch (type) {
    case SceneType::Personal: return "personal_energetic";
    case SceneType::Work: return "work_formal";
    case SceneType::Coding: return "coding";
    case SceneType::Email: return "email_excited";
    case SceneType::Other: return "other_casual";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new type has no style here.
  return "other_casual";
}

}  // namespace murmurpad::styles
