// The script language of the terminal: one step a line (or steps between bars on the command
// line), parsed into step records before anything runs, so a bad script changes nothing.
#include <cctype>
#include <cstdlib>
#include <strings.h>

#include "terminal/terminal.h"

namespace {

// Turns script text into TermStep records. term_parse_script cuts the text into lines and hands
// each to term_parse_step, which looks up the first word in step_words; the operand kind found
// there decides how the rest of the line is checked and stored. The error string carries the
// verdict: false with an empty error means the line held no step, false with a message means it
// was bad.
struct StepWord {
  const char* word;
  TermStepKind kind;
  enum { NONE, TEXT, KEYS, TWO_NUMBERS, NUMBER, DUMP } operand;
};
const StepWord step_words[] = {
    {"wait", STEP_WAIT, StepWord::TEXT},
    {"wait-unlock", STEP_WAIT_UNLOCK, StepWord::NONE},
    {"wait-file", STEP_WAIT_FILE, StepWord::TEXT},
    {"expect", STEP_EXPECT, StepWord::TEXT},
    {"type", STEP_TYPE, StepWord::TEXT},
    {"key", STEP_KEY, StepWord::KEYS},
    {"cursor", STEP_CURSOR, StepWord::TWO_NUMBERS},
    {"dump", STEP_DUMP, StepWord::DUMP},
    {"echo", STEP_ECHO, StepWord::TEXT},
    {"sleep", STEP_SLEEP, StepWord::NUMBER},
    {"timeout", STEP_TIMEOUT, StepWord::NUMBER},
    {"shutdown", STEP_SHUTDOWN, StepWord::NONE},
    {"run", STEP_RUN, StepWord::TEXT},
    {"quit", STEP_QUIT, StepWord::NONE},
};

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace((unsigned char)s[a])) a++;
  while (b > a && std::isspace((unsigned char)s[b - 1])) b--;
  return s.substr(a, b - a);
}

// A text operand: "quoted" (\" and \\ inside) or the rest of the line as it stands.
bool text_operand(const std::string& rest, std::string* text, std::string* error) {
  // Quoting counts only when the quote comes first: wait a "b" looks for the quotes too. An empty
  // rest succeeds here, and the caller decides whether that is allowed.
  if (rest.empty() || rest[0] != '"') {
    *text = rest;
    return true;
  }
  text->clear();
  size_t i = 1;
  for (; i < rest.size() && rest[i] != '"'; i++) {
    // Stepping over the backslash takes the next character as it is, so an escaped quote never
    // reaches the loop's end test.
    if (rest[i] == '\\' && i + 1 < rest.size()) i++;
    *text += rest[i];
  }
  if (i >= rest.size()) {
    *error = "unterminated quoted text";
    return false;
  }
  if (!trim(rest.substr(i + 1)).empty()) {
    *error = "text after the closing quote";
    return false;
  }
  return true;
}

bool number(const std::string& word, int* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(word.c_str(), &end, 10);
  // The upper limit keeps the cast to int in range and also rejects the LONG_MAX that strtol gives
  // on overflow; *end rejects words such as 12x.
  if (*end || v < 0 || v > 10000000) return false;
  *value = (int)v;
  return true;
}

std::vector<std::string> words_of(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s) {
    if (std::isspace((unsigned char)c)) {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

}  // namespace

bool term_parse_step(const std::string& raw, int line_number, TermStep* step, std::string* error) {
  // Cleared first because callers tell a blank or # line from a bad one by whether this is empty.
  error->clear();
  std::string line = trim(raw);
  if (line.empty() || line[0] == '#') return false;
  size_t sp = 0;
  while (sp < line.size() && !std::isspace((unsigned char)line[sp])) sp++;
  std::string word = line.substr(0, sp), rest = trim(line.substr(sp));
  const StepWord* found = nullptr;
  for (const StepWord& w : step_words)
    if (strcasecmp(w.word, word.c_str()) == 0) found = &w;
  if (!found) {
    *error = "unknown step '" + word + "'";
    return false;
  }
  *step = TermStep{found->kind, line_number, {}, {}, 0, 0};
  std::vector<std::string> words = words_of(rest);
  switch (found->operand) {
    case StepWord::NONE:
      if (!rest.empty()) *error = word + " takes nothing after it";
      break;
    case StepWord::TEXT:
      if (!text_operand(rest, &step->text, error)) break;
      // An empty wait or expect text would match any screen at once; an empty echo just writes a
      // blank line.
      if (step->text.empty() && found->kind != STEP_ECHO) *error = word + " needs a text";
      if (found->kind == STEP_TYPE && error->empty()) {
        std::vector<BYTE> ansi;
        if (!term_utf8_to_ansi(step->text, &ansi)) *error = "a character of the text cannot be typed";
        for (BYTE c : ansi) step->keys.push_back(c);
      }
      break;
    case StepWord::KEYS:
      // do_step reads keys[0] of a key step, so a step without keys must not get through.
      if (words.empty()) *error = "key needs a key name";
      for (const std::string& k : words) {
        WORD code;
        if (!term_key_by_name(k, &code)) {
          *error = "unknown key '" + k + "'";
          break;
        }
        step->keys.push_back(code);
      }
      break;
    case StepWord::TWO_NUMBERS:
      // The size test runs first, so both words exist when they are read. Whether the position
      // fits the screen is checked when the step runs.
      if (words.size() != 2 || !number(words[0], &step->a) || !number(words[1], &step->b))
        *error = word + " needs ROW COL";
      break;
    case StepWord::NUMBER:
      if (words.size() != 1 || !number(words[0], &step->a)) *error = word + " needs a number of milliseconds";
      break;
    case StepWord::DUMP:
      if (words.empty() || words[0] == "text") step->a = DUMP_TEXT;
      else if (words[0] == "buffer") step->a = DUMP_BUFFER;
      else if (words[0] == "status") step->a = DUMP_STATUS;
      else *error = "dump takes text, buffer or status";
      if (words.size() > 1) *error = "dump takes one word";
      break;
  }
  return error->empty();
}

bool term_parse_script(const std::string& text, bool bars, int first_line, std::vector<TermStep>* steps,
                       std::string* error) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    // Bars split before quotes are looked at, so a bar inside quoted text needs its backslash too.
    // Other backslashes pass through for text_operand.
    if (bars && c == '\\' && i + 1 < text.size() && text[i + 1] == '|') {
      lines.back() += '|';
      i++;
    } else if ((bars && c == '|') || c == '\n') {
      lines.emplace_back();
    } else if (c != '\r') {
      lines.back() += c;
    }
  }
  int n = first_line;
  for (const std::string& l : lines) {
    TermStep s;
    std::string e;
    if (term_parse_step(l, n, &s, &e)) {
      steps->push_back(s);
    } else if (!e.empty()) {
      *error = "line " + std::to_string(n) + ": " + e;
      return false;
    }
    // Blank and comment lines count too, so messages match the line in the file.
    n++;
  }
  return true;
}
