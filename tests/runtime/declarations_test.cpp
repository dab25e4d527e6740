// The declaration parser, through a compact rendering of what it understood.
#include <gtest/gtest.h>

#include <string>

#include "declarations.h"

namespace {

using qzruntime::Literal;
using qzruntime::Type;
using qzruntime::TypeKind;

// Parses declaration and constant texts and compares a compact rendering with the expected one, so
// a single string comparison covers names, order, ByRef marks, types, defaults and result. The
// overload that takes text does the parsing and passes each type and default value to the other
// two. A refused text renders as "invalid", which lets accepted and refused forms share one table.
// Constants are parsed by the test itself, and only their values are rendered.
std::string Render(const Type &type) {
    switch (type.kind) {
    case TypeKind::None: return "";
    case TypeKind::Integer: return "Integer";
    case TypeKind::Double: return "Double";
    case TypeKind::Boolean: return "Boolean";
    case TypeKind::String: return "String";
    case TypeKind::Object: return "<" + type.className + ">";
    }
    return "?";
}

std::string Render(const Literal &literal) {
    switch (literal.kind) {
    case Literal::Nil: return "nil";
    case Literal::Integer: return std::to_string(literal.integer);
    // std::to_string writes six decimals, so -2.5 comes out as -2.500000 and expected texts must
    // spell it that way.
    case Literal::Double: return std::to_string(literal.number);
    // A boolean literal has no field of its own here: its value is read from the integer field,
    // nonzero for true.
    case Literal::Boolean: return literal.integer ? "true" : "false";
    case Literal::String: return "'" + literal.text + "'";
    }
    return "?";
}

std::string Render(const char *text) {
    auto declaration = qzruntime::ParseDeclaration(text);
    if (!declaration)
        return "invalid";
    std::string out = declaration->name + "(";
    for (size_t i = 0; i < declaration->parameters.size(); ++i) {
        const auto &p = declaration->parameters[i];
        // The separator goes before each parameter except the first. The explicit std::string is
        // needed because two char pointers cannot be added.
        out += (i ? ", " : "") + std::string(p.byRef ? "&" : "") + p.name + ":" + Render(p.type);
        if (p.defaultValue)
            out += "=" + Render(*p.defaultValue);
    }
    out += ")";
    // A declaration without a result has kind None and gets no arrow, so "Play" renders as
    // "Play()".
    if (declaration->result.kind != TypeKind::None)
        out += "->" + Render(declaration->result);
    return out;
}

TEST(Declarations, ParsesTheFormsPluginsRegister) {
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"CommitChanges() As Boolean", "CommitChanges()->Boolean"},
        {"RequestSettings As Boolean", "RequestSettings()->Boolean"},
        {"Play", "Play()"},
        {"NewVideoTrack(width As Integer, height As Integer, frameRate As double) As QTVideoTrack",
         "NewVideoTrack(width:Integer, height:Integer, frameRate:Double)-><QTVideoTrack>"},
        {"QTEffectSequence(effect as QTEffect, image1 as Picture, image2 as Picture, frames as integer)",
         "QTEffectSequence(effect:<QTEffect>, image1:<Picture>, image2:<Picture>, frames:Integer)"},
        {"SelectCompressionSettings(testImage as Picture = nil) As Boolean",
         "SelectCompressionSettings(testImage:<Picture>=nil)->Boolean"},
        {"GetUserData(ByRef value As String, index as integer = 1) as boolean",
         "GetUserData(&value:String, index:Integer=1)->Boolean"},
        {"F(a As Double = -2.5, b As Boolean = True, c As String = \"say \"\"hi\"\"\", d As Integer = -7)",
         "F(a:Double=-2.500000, b:Boolean=true, c:String='say \"hi\"', d:Integer=-7)"},
        {"  Spaced ( x  AS  STRING )  AS  INTEGER ", "Spaced(x:String)->Integer"},
        {"Bad(", "invalid"},
        {"Bad(x)", "invalid"},
        {"Bad(x As Integer,)", "invalid"},
        {"Bad() As", "invalid"},
        {"Bad(x As Integer = )", "invalid"},
        {"Bad(x As String = \"open)", "invalid"},
        {"Bad() As Integer extra", "invalid"},
        {"", "invalid"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Render(c.text), c.expected) << c.text;
    EXPECT_FALSE(qzruntime::ParseDeclaration(nullptr));
}

TEST(Declarations, ParsesConstants) {
    auto text = qzruntime::ParseConstant("CodecJPEG = \"jpeg\"");
    // The test stops here on a refusal, because the next lines dereference the result.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->name, "CodecJPEG");
    EXPECT_EQ(Render(text->value), "'jpeg'");
    auto number = qzruntime::ParseConstant("DepthMillions = 24");
    ASSERT_TRUE(number);
    EXPECT_EQ(Render(number->value), "24");
    // A missing value and a second value after the first both refuse the whole text; no partial
    // constant comes back.
    EXPECT_FALSE(qzruntime::ParseConstant("NoValue ="));
    EXPECT_FALSE(qzruntime::ParseConstant("A = 1 2"));
}

}  // namespace
