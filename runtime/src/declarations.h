// Member declarations in the host language: "Name(p As Type, ByRef q As String = "x") As Type".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzruntime {

enum class TypeKind { None, Integer, Double, Boolean, String, Object };

// A value type of the host language; objects (Picture included) carry their class name.
struct Type {
    TypeKind kind = TypeKind::None;
    std::string className;
};

// A parameter default or a constant's value.
struct Literal {
    enum Kind { Nil, Integer, Double, Boolean, String } kind = Nil;
    int32_t integer = 0;
    double number = 0.0;
    std::string text;
};

struct Parameter {
    std::string name;
    Type type;
    bool byRef = false;
    std::optional<Literal> defaultValue;
};

struct Declaration {
    std::string name;
    std::vector<Parameter> parameters;
    Type result;  // kind None: no result
};

struct Constant {
    std::string name;
    Literal value;
};

// "Integer", "double", "BOOLEAN"...: known type names ignore case; any other name is a class.
Type ParseTypeName(const std::string &name);
// Null on text that is not a declaration.
std::optional<Declaration> ParseDeclaration(const char *text);
// `CodecJPEG = "jpeg"`, `DepthMillions = 24`.
std::optional<Constant> ParseConstant(const char *text);

bool EqualsIgnoringCase(const std::string &a, const std::string &b);

}  // namespace qzruntime
