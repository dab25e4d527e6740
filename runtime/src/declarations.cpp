/*
 * Turns the text declarations of methods and constants into Declaration and Constant values. The
 * text is first split completely into tokens, then read from left to right by a parser that looks
 * one token ahead and never steps back. A failure at any level comes back as an empty optional,
 * and leftover tokens count as a failure, so a declaration is taken whole or not at all. Keywords
 * and primitive type names match in any case, while other names keep their spelling.
 */
#include "declarations.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace qzruntime {

// Compares byte by byte. The casts matter because tolower is undefined for negative values, which
// a plain char above 127 can be.
bool EqualsIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

// The kind keeps a quoted "(" apart from the punctuation mark, as Text tokens hold their contents
// without the outer quotes.
struct Token {
    enum Kind { End, Word, Number, Text, Punct } kind = End;
    std::string text;
};

// Splits a declaration into words, numbers, quoted texts and the punctuation ( ) , =.
// An unknown character ends the token list with an error.
bool Tokenize(const char *source, std::vector<Token> &tokens) {
    const char *p = source;
    while (*p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isspace(c)) {
            ++p;
        } else if (std::isalpha(c) || c == '_') {
            const char *start = p;
            while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
                ++p;
            tokens.push_back({Token::Word, std::string(start, p)});
        } else if (std::isdigit(c) ||
                   ((c == '-' || c == '.') && (std::isdigit(static_cast<unsigned char>(p[1])) || p[1] == '.'))) {
            // A minus or dot starts a number only when a digit or dot follows, so -5, .5 and -.5
            // arrive here while a lone minus fails the whole text.
            const char *start = p;
            if (*p == '-')
                ++p;
            // The scan is loose on purpose of grouping: 1.2.3 becomes one token, which Value
            // rejects later. A sign is taken only right after an e, so 1e-5 is one number but 1-5
            // splits into 1 and -5.
            while (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == 'e' || *p == 'E' ||
                   ((*p == '-' || *p == '+') && (p[-1] == 'e' || p[-1] == 'E')))
                ++p;
            tokens.push_back({Token::Number, std::string(start, p)});
        } else if (c == '"') {
            std::string text;
            ++p;
            for (;;) {
                // The text ended before the closing quote.
                if (!*p)
                    return false;
                if (*p == '"') {
                    if (p[1] == '"') {  // a doubled quote stands for one quote
                        text += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                text += *p++;
            }
            tokens.push_back({Token::Text, text});
        } else if (std::strchr("(),=", c)) {
            // strchr would also match a terminating zero, but the loop condition keeps zero from
            // getting this far.
            tokens.push_back({Token::Punct, std::string(1, static_cast<char>(c))});
            ++p;
        } else {
            return false;
        }
    }
    // The closing End token means the list is never empty, which Peek and Next rely on.
    tokens.push_back({Token::End, ""});
    return true;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    const Token &Peek() const { return tokens_[position_]; }
    // Stays on the End token once it is reached, so reading too far yields End again instead of
    // running off the list.
    Token Next() { return tokens_[position_ < tokens_.size() - 1 ? position_++ : position_]; }
    bool AtEnd() const { return Peek().kind == Token::End; }
    bool IsPunct(const char *p) const { return Peek().kind == Token::Punct && Peek().text == p; }
    bool IsWord(const char *w) const { return Peek().kind == Token::Word && EqualsIgnoringCase(Peek().text, w); }

    // Moves on only when the mark matches, which lets callers try one alternative after another.
    // AcceptWord works the same way.
    bool Accept(const char *punct) {
        if (!IsPunct(punct))
            return false;
        Next();
        return true;
    }
    bool AcceptWord(const char *word) {
        if (!IsWord(word))
            return false;
        Next();
        return true;
    }

    // Takes any word, keywords included, since none is reserved.
    std::optional<std::string> Identifier() {
        if (Peek().kind != Token::Word)
            return std::nullopt;
        return Next().text;
    }

    // "As TypeName".
    std::optional<Type> TypeClause() {
        if (!AcceptWord("as"))
            return std::nullopt;
        auto name = Identifier();
        if (!name)
            return std::nullopt;
        return ParseTypeName(*name);
    }

    // Uses up a token even when it fails, so callers have to give up then rather than try
    // something else.
    std::optional<Literal> Value() {
        Token token = Next();
        Literal literal;
        switch (token.kind) {
        case Token::Text:
            literal.kind = Literal::String;
            literal.text = token.text;
            return literal;
        case Token::Number: {
            char *end = nullptr;
            // A dot or an e makes the literal a Double: 5 is an Integer, 5.0 and 5e0 are Doubles.
            if (token.text.find_first_of(".eE") == std::string::npos) {
                long long value = std::strtoll(token.text.c_str(), &end, 10);
                // 2147483647 passes and 2147483648 fails. Digits too many even for long long make
                // strtoll return its limit, which fails the range test as well.
                if (*end || value < INT32_MIN || value > INT32_MAX)
                    return std::nullopt;
                literal.kind = Literal::Integer;
                literal.integer = static_cast<int32_t>(value);
            } else {
                literal.kind = Literal::Double;
                literal.number = std::strtod(token.text.c_str(), &end);
                // strtod stops at the first character it cannot use, so 1.2.3 and 1e leave a rest
                // and are refused.
                if (*end)
                    return std::nullopt;
            }
            return literal;
        }
        case Token::Word:
            if (EqualsIgnoringCase(token.text, "nil"))
                return literal;
            // Booleans travel in the integer field as 1 or 0. Any other word fails, so a
            // constant's name cannot serve as a value.
            if (EqualsIgnoringCase(token.text, "true") || EqualsIgnoringCase(token.text, "false")) {
                literal.kind = Literal::Boolean;
                literal.integer = EqualsIgnoringCase(token.text, "true") ? 1 : 0;
                return literal;
            }
            return std::nullopt;
        default: return std::nullopt;
        }
    }

    // Reads one parameter: "ByRef count As Integer = 5" gives a by-reference Integer named count
    // with default 5. The type is required, the default is not.
    std::optional<Parameter> ParameterClause() {
        Parameter parameter;
        if (AcceptWord("byref"))
            parameter.byRef = true;
        else
            AcceptWord("byval");
        auto name = Identifier();
        if (!name)
            return std::nullopt;
        parameter.name = *name;
        auto type = TypeClause();
        if (!type)
            return std::nullopt;
        parameter.type = *type;
        if (Accept("=")) {
            auto value = Value();
            if (!value)
                return std::nullopt;
            parameter.defaultValue = *value;
        }
        return parameter;
    }

private:
    std::vector<Token> tokens_;
    size_t position_ = 0;
};

}  // namespace

Type ParseTypeName(const std::string &name) {
    static const struct {
        const char *name;
        TypeKind kind;
    } kPrimitives[] = {{"Integer", TypeKind::Integer},
                       {"Double", TypeKind::Double},
                       {"Boolean", TypeKind::Boolean},
                       {"String", TypeKind::String}};
    for (const auto &primitive : kPrimitives)
        if (EqualsIgnoringCase(name, primitive.name))
            return {primitive.kind, ""};
    // Any name that is not primitive becomes an object type with its spelling kept. Whether such a
    // class exists is not checked here, so a declaration can name one that is registered later.
    return {TypeKind::Object, name};
}

std::optional<Declaration> ParseDeclaration(const char *text) {
    if (!text)
        return std::nullopt;
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens))
        return std::nullopt;
    Parser parser(std::move(tokens));
    Declaration declaration;
    auto name = parser.Identifier();
    if (!name)
        return std::nullopt;
    declaration.name = *name;
    if (parser.Accept("(")) {
        // "Name()" and plain "Name" both end up with no parameters.
        if (!parser.Accept(")")) {
            for (;;) {
                auto parameter = parser.ParameterClause();
                if (!parameter)
                    return std::nullopt;
                declaration.parameters.push_back(*parameter);
                if (parser.Accept(")"))
                    break;
                // A comma must be followed by another parameter: in "(a As Integer,)" the next
                // ParameterClause meets the closing bracket and fails.
                if (!parser.Accept(","))
                    return std::nullopt;
            }
        }
    }
    // Looks before reading so that a missing result clause, which is allowed, differs from a
    // broken one such as "As" with no type, which fails.
    if (parser.IsWord("as")) {
        auto type = parser.TypeClause();
        if (!type)
            return std::nullopt;
        declaration.result = *type;
    }
    if (!parser.AtEnd())
        return std::nullopt;
    return declaration;
}

// Accepts exactly a name, an equals sign and a literal, as in "kMax = 10". A type clause is not
// part of the form, so "kMax As Integer = 10" fails at "As".
std::optional<Constant> ParseConstant(const char *text) {
    if (!text)
        return std::nullopt;
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens))
        return std::nullopt;
    Parser parser(std::move(tokens));
    auto name = parser.Identifier();
    if (!name || !parser.Accept("="))
        return std::nullopt;
    auto value = parser.Value();
    if (!value || !parser.AtEnd())
        return std::nullopt;
    return Constant{*name, *value};
}

}  // namespace qzruntime
