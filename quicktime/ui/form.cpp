// Scripted answers and the choice between script, terminal and cancel.
#include "ui/form.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/guard.h"
#include "qt/ui.h"

namespace qtui {
namespace {

// next is the index of the first unused response; it only moves forward, and a newly parsed script
// starts again at 0.
struct Script {
    std::vector<std::string> responses;
    size_t next = 0;
};

// Answers set by the host program win over the environment; the environment's script is parsed
// again whenever its text changes, so a test may set a new one between dialogs.
std::optional<Script> gProgramScript;
// The text gEnvironmentScript was parsed from. Setting the variable to the same text again does
// not rewind the script.
std::optional<std::string> gEnvironmentText;
Script gEnvironmentScript;
int32_t gDialogCount = 0;

std::string Trim(const std::string &text) {
    size_t first = 0, last = text.size();
    // The cast to unsigned char matters here and in Lower, because isspace and tolower are
    // undefined for negative char values.
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

std::string Lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Splits at each ';' and lets the closing NUL end the last response like a separator. Only one
// empty response is dropped, at the end: "a;;b" keeps its middle one, which Apply accepts with the
// form's values unchanged.
Script Parse(const char *text) {
    Script script;
    std::string current;
    for (const char *p = text;; ++p) {
        if (*p == ';' || *p == '\0') {
            script.responses.push_back(Trim(current));
            current.clear();
            if (*p == '\0')
                break;
        } else {
            current += *p;
        }
    }
    // "a; b;" has two responses, and an empty script none.
    if (!script.responses.empty() && script.responses.back().empty())
        script.responses.pop_back();
    return script;
}

std::vector<std::string> Words(const std::string &response) {
    std::vector<std::string> words;
    std::string word;
    for (char c : response + " ") {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

Field *FieldNamed(Form &form, const std::string &key) {
    for (Field &field : form.fields)
        if (Lower(field.key) == Lower(key))
            return &field;
    return nullptr;
}

// One response applied to the form: every field it names must take its value, or nothing changes.
Answer Apply(Form &form, std::string response) {
    // A prefix for another form cancels this dialog and is not saved for later: FromScript has
    // already used the response up.
    const size_t colon = response.find(':');
    if (colon != std::string::npos) {
        if (Lower(Trim(response.substr(0, colon))) != Lower(form.id))
            return Answer::Cancelled;
        response = response.substr(colon + 1);
    }
    // Changes are held back until the whole response has passed, since a bad word or a cancel may
    // follow good ones. The pointers stay valid because form.fields is not resized here; if a
    // field is named twice, the later value wins.
    std::vector<std::pair<Field *, int64_t>> changes;
    bool accept = true;
    for (const std::string &word : Words(response)) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos) {
            // The last verb wins, and a response with no verb counts as ok.
            const std::string verb = Lower(word);
            if (verb == "ok")
                accept = true;
            else if (verb == "cancel")
                accept = false;
            else
                return Answer::Cancelled;
            continue;
        }
        Field *field = FieldNamed(form, word.substr(0, equals));
        int64_t value = 0;
        if (field == nullptr || !ParseValue(*field, word.substr(equals + 1), &value))
            return Answer::Cancelled;
        changes.emplace_back(field, value);
    }
    if (!accept)
        return Answer::Cancelled;
    for (const auto &[field, value] : changes)
        field->value = value;
    return Answer::Accepted;
}

Answer FromScript(Script &script, Form &form) {
    if (script.next >= script.responses.size())
        return Answer::Cancelled;
    return Apply(form, script.responses[script.next++]);
}

bool ParseInteger(const std::string &text, int64_t *value) {
    if (text.empty())
        return false;
    char *end = nullptr;
    // strtoll reports overflow through errno and leaves it alone on success, so an old error must
    // be cleared first.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0')
        return false;
    *value = parsed;
    return true;
}

}  // namespace

// Writes *value only on success; AskOnTerminal relies on this to keep its default after a bad
// entry.
bool ParseValue(const Field &field, const std::string &rawText, int64_t *value) {
    const std::string text = Trim(rawText);
    int64_t number = 0;
    switch (field.kind) {
    case Field::Kind::Integer:
        if (!ParseInteger(text, &number) || number < field.minimum || number > field.maximum)
            return false;
        if (!field.allowed.empty() &&
            std::find(field.allowed.begin(), field.allowed.end(), number) == field.allowed.end())
            return false;
        *value = number;
        return true;
    case Field::Kind::Decimal: {
        // Plain decimal notation only: no exponents, hexadecimal, infinities or NaN.
        if (text.empty() || text.find_first_not_of("+-.0123456789") != std::string::npos)
            return false;
        char *end = nullptr;
        const double parsed = std::strtod(text.c_str(), &end);
        // The 1e9 bound keeps the scaled product below about 6.6e13, well inside what llround can
        // return. Text such as "1-2" passes the character test but stops strtod at the '-' and is
        // refused here.
        if (end == nullptr || *end != '\0' || !(std::fabs(parsed) < 1e9))
            return false;
        // 1.5 becomes 98304; the limits are compared after rounding, in the same 16.16 units.
        number = std::llround(parsed * 65536.0);
        if (number < field.minimum || number > field.maximum)
            return false;
        *value = number;
        return true;
    }
    case Field::Kind::Choice:
        // Names are tried before numbers, so with choices "2" and "4" the text "2" picks index 0
        // by name, not index 1 by position.
        for (size_t i = 0; i < field.choices.size(); ++i)
            if (Lower(field.choices[i]) == Lower(text)) {
                *value = static_cast<int64_t>(i);
                return true;
            }
        if (!ParseInteger(text, &number) || number < 1 || number > static_cast<int64_t>(field.choices.size()))
            return false;
        *value = number - 1;
        return true;
    case Field::Kind::Flag: {
        const std::string word = Lower(text);
        if (word == "1" || word == "yes" || word == "y" || word == "on" || word == "true")
            *value = 1;
        else if (word == "0" || word == "no" || word == "n" || word == "off" || word == "false")
            *value = 0;
        else
            return false;
        return true;
    }
    }
    return false;
}

Answer Ask(Form &form) {
    ++gDialogCount;
    // A program script that has run out still answers, with a cancel; it does not fall through to
    // the environment or the terminal. The same holds for the environment's script.
    if (gProgramScript)
        return FromScript(*gProgramScript, form);
    if (const char *text = std::getenv("QTLAYER_ANSWERS")) {
        if (!gEnvironmentText || *gEnvironmentText != text) {
            gEnvironmentText = text;
            gEnvironmentScript = Parse(text);
        }
        return FromScript(gEnvironmentScript, form);
    }
    // Both ends must be terminals: with either one redirected the dialog cancels instead of
    // waiting for a person.
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))
        return AskOnTerminal(form);
    return Answer::Cancelled;
}

}  // namespace qtui

extern "C" {

// Null removes the program's script and brings the environment and terminal back into play; any
// other text replaces it and starts from its first response.
void QTLayerSetScriptedAnswers(const char *answers) {
    qtcore::Guarded([&] {
        if (answers == nullptr)
            qtui::gProgramScript.reset();
        else
            qtui::gProgramScript = qtui::Parse(answers);
    });
}

int32_t QTLayerDialogCount(void) { return qtui::gDialogCount; }

}  // extern "C"
