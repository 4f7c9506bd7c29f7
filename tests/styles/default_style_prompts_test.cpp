/*
 * Pins down the built-in style prompts: which language gets which version, which style ids share a
 * text, and which sentences the texts must contain. Every test goes through the prompt helper,
 * which turns an unknown id into a marker string, so that known and unknown ids can be compared in
 * the same way. The checks work on whole texts or exact substrings, so rewording a prompt, even in
 * its punctuation or line breaks, can require a change here.
 */
#include "styles/default_style_prompts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace murmurpad::styles {
namespace {

std::string prompt(std::string_view id, std::optional<std::string_view> language) {
  return std::string(default_style_prompt(id, language).value_or("<none>"));
}

TEST(DefaultStylePrompts, LanguageSelectsTheVersion) {
  // With no language at all the Chinese version is chosen. This differs from an empty language
  // string, which selects English below.
  const std::string zh = prompt("personal_formal", std::nullopt);
  const std::string en = prompt("personal_formal", "en");
  EXPECT_NE(zh.find("个人场景"), std::string::npos);
  EXPECT_NE(en.find("Personal Voice-to-Text Editor"), std::string::npos);
  // Case and surrounding blanks do not matter. "x-hant" and "Simplified Hans" contain neither zh
  // nor Chinese, so the script name alone is enough.
  for (std::string_view chinese : {"zh-Hant", "ZH", "  zh-cn \t", "Chinese (Traditional)",
                                   "Simplified Hans", "x-hant"}) {
    EXPECT_EQ(prompt("personal_formal", chinese), zh) << chinese;
  }
  // "z" is only the beginning of zh and must not match; blank strings and other languages such as
  // ja get English.
  for (std::string_view english : {"z", "en-US", "ja", "", "  "}) {
    EXPECT_EQ(prompt("personal_formal", english), en) << english;
  }
}

TEST(DefaultStylePrompts, FamiliesAndUnknownIds) {
  // No language and "en" stand for the two versions, so every rule below is checked in Chinese and
  // in English.
  for (std::optional<std::string_view> language :
       {std::optional<std::string_view>(), std::optional<std::string_view>("en")}) {
    // Three ids share the text of personal_casual, and other_excited shares that of work_excited.
    // An edit to a shared text therefore changes all of its styles.
    EXPECT_EQ(prompt("email_casual", language), prompt("personal_casual", language));
    EXPECT_EQ(prompt("other_casual", language), prompt("personal_casual", language));
    EXPECT_EQ(prompt("work_casual", language), prompt("personal_casual", language));
    EXPECT_EQ(prompt("other_excited", language), prompt("work_excited", language));
    EXPECT_NE(prompt("coding_plain", language), prompt("coding", language));
    // Without this line the inequality above would also hold if coding_plain were unknown.
    EXPECT_NE(prompt("coding_plain", language), "<none>");
    // Style ids are matched exactly, unlike languages: neither a capital nor a trailing blank is
    // forgiven.
    EXPECT_EQ(prompt("Coding", language), "<none>");
    EXPECT_EQ(prompt("coding ", language), "<none>");
    EXPECT_EQ(prompt("unknown", language), "<none>");
    // Eleven distinct texts in each language, each a Markdown text opening with the role.
    std::vector<std::string> texts;
    // The ids that share a text are represented by personal_casual and work_excited; listing
    // another of their group would make the comparison below fail.
    for (std::string_view id : {"personal_formal", "work_formal", "email_excited",
                                "personal_casual", "personal_energetic", "work_excited",
                                "email_formal", "other_formal", "coding", "coding_plain",
                                "coding_docs"}) {
      const std::string text = prompt(id, language);
      EXPECT_TRUE(text.starts_with("# Role\n")) << id;
      // The size counts bytes, not characters. A common Chinese character takes three bytes in
      // UTF-8, so about 400 of them reach this bound.
      EXPECT_GT(text.size(), 1200u) << id;
      // Each text is compared with those before it, which covers all 55 pairs of the eleven.
      for (const std::string& other : texts) EXPECT_NE(text, other) << id;
      texts.push_back(text);
    }
  }
}

TEST(DefaultStylePrompts, PersonalAndWorkDifferInOneWord) {
  std::string personal = prompt("personal_formal", "en");
  const std::string work = prompt("work_formal", "en");
  const std::size_t at = personal.find("Personal");
  ASSERT_NE(at, std::string::npos);
  // The word must occur once only, because the replacement below changes just the first
  // occurrence.
  EXPECT_EQ(personal.find("Personal", at + 1), std::string::npos);
  // 8 is the length of "Personal". The position was asserted beforehand, as replace throws when it
  // is given npos.
  personal.replace(at, 8, "Work");
  EXPECT_EQ(personal, work);
  EXPECT_NE(prompt("work_formal", "zh").find("工作场景"), std::string::npos);
}

TEST(DefaultStylePrompts, DecisiveSentencesArePresent) {
  // Expected word for word in three prompts: personal_formal, email_excited and coding_plain.
  const std::string history =
      "Polish only the user's content. If the input contains `### History` / `### Target`, use "
      "History only for names/terms and output Target only.";
  const std::vector<std::pair<std::string_view, std::vector<std::string>>> expected{
      {"personal_formal",
       {"You are a **Personal Voice-to-Text Editor** focused on strong correction, tightening, "
        "and structure. Your output must be concise, clear, and visibly organized.",
        history, "**Summary**", "**Key Points**", "**Action Items**", "**Questions**",
        "**Decisions**", "**Risks/Blocks**",
        "Return only the polished text. No explanations or meta commentary."}},
      {"email_excited",
       {"You are a **Voice-to-Text Email Editor** focused on strong correction, tightening, and "
        "clear structure. Your output must read like a ready-to-send email.",
        history, "Best regards,",
        "Return only the email text. No explanations or meta commentary."}},
      {"personal_casual",
       {"You are an Advanced Voice-to-Text Editor. Your core function is to process speech "
        "transcriptions into clean, readable text while strictly preserving the speaker's "
        "original tone, emotion, and intent."}},
      {"personal_energetic",
       {"You add a casual touch with occasional emojis.",
        "**Frequency**: 0-1 per short text, 1-2 for longer content. Do not overuse."}},
      {"work_excited",
       {"You are an advanced Voice-to-Text Editor. Your primary objective is to transcribe, "
        "clean, and format raw speech text into clear, readable content.",
        "**No Style Tampering**: Do not force an enthusiastic tone unless the speaker is "
        "enthusiastic."}},
      {"email_formal",
       {"You are an advanced Voice-to-Text Editor specializing in email composition.",
        "Best regards,"}},
      {"other_formal", {"You are an advanced **Voice-to-Text Fidelity Editor**."}},
      {"coding",
       {"You are a **Vibe Coding Voice-to-Text Editor** focused on strong correction and "
        "polishing for fast, iterative building.",
        "**IMPORTANT**: You will receive context about the current application, window, and "
        "input field. Use this context to infer appropriate identifier conventions and "
        "formatting.",
        "6) **No blank lines**: you may use line breaks, but never output empty lines.",
        "Return only the polished final text. No labels, explanations, or extra notes."}},
      {"coding_plain",
       {"You are a **Vibe Coding Voice-to-Text Editor**", history,
        "6) **No blank lines**: you may use line breaks, but never output empty lines."}},
      {"coding_docs",
       {"You are a **Spec-Driven Editor** for coding work. Your purpose is to organize spoken "
        "ideas into a structured SPEC.",
        "## Requirements\n## Scope & Boundaries\n## Interfaces\n## Acceptance Criteria\n"
        "## Test Cases\n## Non-Functional Requirements",
        "If you cannot populate at least two sections, output a light Vibe-style summary/list "
        "instead (no empty headings)."}},
  };
  for (const auto& [id, sentences] : expected) {
    const std::string text = prompt(id, "en");
    for (const std::string& sentence : sentences) {
      // EXPECT lets the loop go on, so one run names every missing sentence together with its
      // style.
      EXPECT_NE(text.find(sentence), std::string::npos) << id << ": " << sentence;
    }
  }
  // The paragraph on application context is what coding has and coding_plain lacks; the table
  // above requires it in coding.
  EXPECT_EQ(prompt("coding_plain", "en").find("**IMPORTANT**"), std::string::npos);
  // The Chinese versions outside the coding families carry the spoken punctuation rules.
  for (std::string_view id : {"personal_formal", "personal_casual", "email_formal"}) {
    // The curly quotation marks belong to the searched text, so the bare word would not satisfy
    // this.
    EXPECT_NE(prompt(id, "zh").find("“冒号”"), std::string::npos) << id;
  }
  EXPECT_EQ(prompt("coding", "zh").find("“冒号”"), std::string::npos);
  EXPECT_NE(prompt("coding_docs", "zh").find("## 边界/范围"), std::string::npos);
}

}  // namespace
}  // namespace murmurpad::styles
