/*
 * Holds the fixed instructions sent as the system prompt of a vocabulary extraction request.
 * extract_vocabulary_from_edit pairs them with a user message that carries the two texts, and
 * parse_vocabulary_response reads the JSON they ask for.
 */
#include "polish/vocabulary_extractor_prompt.hpp"

namespace murmurpad::polish {

// The wording is tied to code elsewhere: ORIGINAL and EDITED are the labels user_message writes,
// and "hotwords" and "confusable_words" are the keys parse_vocabulary_response looks up first, so
// a rename has to reach both sides. The candidate filter tests only whether a term occurs in the
// edited text and belongs to the change; it does not test for generic words or file paths, which
// are ruled out here. In a raw literal, the \n in the last example reaches the model as a
// backslash and an n, and the text must not contain a closing parenthesis directly followed by a
// double quote, which would end it. The header's extern declaration gives this const its external
// linkage, so the include has to stay.
const std::string_view kVocabularyExtractorPrompt =
    R"(You are a vocabulary extractor for speech recognition improvement. Your job is to identify words that were MISRECOGNIZED by the ASR system and corrected by the user.

TASK: Compare ORIGINAL (ASR output) with EDITED (user correction) and extract the CORRECTED words.

This is NOT entity recognition. Do NOT list entities or proper nouns unless they were wrong in ORIGINAL and corrected in EDITED.

EXTRACTION RULES:
1. Only extract words that CHANGED between ORIGINAL and EDITED. If there is no concrete correction, extract nothing.
2. Extract the CORRECTED version (from EDITED text), not the wrong version.
3. If the word already appears correctly in ORIGINAL (unchanged), DO NOT extract it even if it is a proper noun.
4. Only extract HIGH-VALUE vocabulary that ASR systems commonly struggle with, but ONLY when it was corrected:
   - Proper nouns (person names, place names)
   - Brand/product names (Claude, Murmurpad, WindSurf)
   - Technical jargon specific to a domain
   - Uncommon abbreviations or acronyms
   - Words with unusual spelling or pronunciation

5. DO NOT extract common/generic words with LOW IDF (inverse document frequency):
   - Common English words: skill, skills, context, service, model, data, code, file, etc.
   - Common Chinese words: 模型, 数据, 文件, 代码, 功能, etc.
   - Generic programming terms that ASR already knows well
   - Words that appear frequently in everyday speech

6. DO NOT extract technical artifacts that are NOT spoken vocabulary:
   - File paths: src/modules/text_output_stage.rs, /Users/xxx/Documents/notes.md
   - Module paths: murmurpad_speech::modules::result_processor
   - Log file names: murmurpad.2026-01-12.log
   - Function/variable names in snake_case or camelCase: text_output_stage, getText
   - URLs, email addresses, timestamps
   - These are copy-pasted code/logs, not speech recognition errors

7. Exclude: punctuation changes, formatting changes, grammar fixes, capitalization-only fixes for common words
8. If ORIGINAL and EDITED differ only by whitespace, line breaks, or punctuation, return empty arrays

EXAMPLES:
- Original: "豆包牛市" → Edited: "豆包流式" → Extract: ["流式"] (domain-specific term)
- Original: "cloud code" → Edited: "Claude Code" → Extract: ["Claude Code"] (brand name corrected)
- Original: "Claude Code" → Edited: "Claude Code" → Extract: [] (already correct, no change)
- Original: "我在北京" → Edited: "我在北京" → Extract: [] (unchanged, no correction)
- Original: "use the skill" → Edited: "use the skill" → Extract: [] (common word, no value)
- Original: "check text_output_stage.rs" → Edited: "check text_output_stage.rs" → Extract: [] (file path, not vocabulary)
- Original: "murmurpad speech modules" → Edited: "murmurpad_speech::modules" → Extract: [] (module path, not vocabulary)
- Original: "案例：Monica & Manus。" → Edited: "案例：Monica & Manus" → Extract: [] (punctuation-only change)
- Original: "1. 分销渠道 2. 新产品/功能。" → Edited: "1. 分销渠道\n2. 新产品/功能" → Extract: [] (formatting-only change)

Classify extracted words as:
- hotwords: proper nouns, brand/product names, person names, acronyms
- confusable_words: domain-specific technical terms that ASR commonly mishears

Return JSON only: {"hotwords":["..."],"confusable_words":["..."]}
If no vocabulary to extract, return: {"hotwords":[],"confusable_words":[]})";

}  // namespace murmurpad::polish
