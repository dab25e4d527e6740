// Calls through the C API: every value type both ways, overloads, defaults, ByRef strings,
// standard-access and handler properties, constants, errors and exceptions.
#include <cmath>
#include <functional>

#include "support.h"

namespace {

using namespace testing_support;

// "I:15", "D:2.5", "B:1", "S:text", "O:Class", "nil".
std::string Render(const qzh_value &value) {
    // The prefix puts the kind into the text, so one comparison checks kind and content: Integer 3
    // is "I:3", Double 3 is "D:3".
    switch (value.kind) {
    case QZH_INTEGER: return "I:" + std::to_string(value.integer);
    case QZH_DOUBLE: {
        char text[32];
        // %g drops trailing zeros and rounds to six significant digits, so 6.0 gives "D:6" and 0.1
        // gives "D:0.1".
        std::snprintf(text, sizeof text, "D:%g", value.number);
        return text;
    }
    case QZH_BOOLEAN: return "B:" + std::to_string(value.integer);
    // Built from the length, not up to a zero byte, because the UTF-16 results further down
    // contain zeros.
    case QZH_STRING: return "S:" + std::string(value.bytes, size_t(value.length));
    case QZH_OBJECT: return std::string("O:") + qzh_class_name(value.object);
    default: return "nil";
    }
}

// Each test starts with a Counter whose Value is 10, the base of sums such as 10 + 5 = 15.
// TearDown runs before the members are destroyed, so the counter is released while its host still
// exists.
class Calls : public ::testing::Test {
protected:
    void SetUp() override { counter = host.New("Counter", {Int(10)}); }
    void TearDown() override { qzh_release(counter); }

    // Gives the rendered result, or the status and the host's message when the call fails, so a
    // failure shows up as a readable mismatch. A null self reaches the global methods. The text is
    // made before the local result goes out of scope.
    std::string Call(qzh_object *self, const char *method, std::vector<qzh_value> args = {}) {
        Result result;
        if (host.Call(self, method, std::move(args), result) != QZH_OK)
            return "status " + std::to_string(result.status) + ": " + qzh_error(host.get());
        return Render(result.value);
    }
    // The same for a property or constant, with "error: " before the message; tests compare
    // against that text for refused reads.
    std::string Get(qzh_object *self, const char *property) {
        Result result;
        if (host.Get(self, property, result) != QZH_OK)
            return "error: " + std::string(qzh_error(host.get()));
        return Render(result.value);
    }

    Host host;
    qzh_object *counter = nullptr;
};

TEST_F(Calls, MethodsTakeAndGiveEveryValueType) {
    std::string abc = "abc", empty;
    // Scale multiplies by this: 1.25 gives 2.5, and the Integer 3 gives 6.
    ASSERT_EQ(host.Set(counter, "Ratio", Dbl(2.0)), QZH_OK);
    const struct {
        const char *method;
        std::vector<qzh_value> args;
        const char *expected;
    } cases[] = {
        {"Add", {Int(5)}, "I:15"},
        {"add", {Int(-20)}, "I:-5"},  // names ignore case
        {"Scale", {Dbl(1.25)}, "D:2.5"},
        {"Scale", {Int(3)}, "D:6"},  // an Integer goes to a Double parameter
        {"Negate", {Bool(true)}, "B:0"},
        {"Negate", {Bool(false)}, "B:1"},
        {"Echo", {Str(abc)}, "S:abc!"},
        {"Echo", {Str(empty)}, "S:!"},
        {"Echo", {Nil()}, "S:!"},   // nil is the empty string
        {"Ping", {}, "I:42"},       // declared without parentheses
        {"Describe", {}, "S:nil"},  // default nil picture
        {"Twin", {}, "O:Counter"},
    };
    // The cases share one counter, so their order matters: Add keeps its sum, and 10 + 5 = 15 is
    // what the next case takes 20 from to reach -5.
    for (const auto &c : cases)
        EXPECT_EQ(Call(counter, c.method, c.args), c.expected) << c.method;
    // A method without a result gives nil; that it ran shows in Value, which goes from -5 to 0.
    EXPECT_EQ(Call(counter, "Reset"), "nil");
    EXPECT_EQ(Get(counter, "Value"), "I:0");
}

TEST_F(Calls, OverloadsAreChosenByArgumentCountAndType) {
    qzh_object *special = host.New("Special");
    std::string text = "x";
    const struct {
        qzh_object *self;
        std::vector<qzh_value> args;
        const char *expected;
    } cases[] = {
        {counter, {Int(1), Int(2)}, "S:integers"},  // exact beats Integer-for-Double
        {counter, {Int(1), Dbl(2.5)}, "S:double"}, {counter, {Int(1)}, "S:one"},
        {special, {Int(1)}, "S:special"},           // the subclass's own comes first
        {special, {Int(1), Int(2)}, "S:integers"},  // inherited through the chain
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call(c.self, "Pick", c.args), c.expected);

    Result result;
    // A String fits none of the overloads. The message lists the declarations, so one of them is
    // searched for rather than the whole text compared.
    EXPECT_EQ(host.Call(counter, "Pick", {Str(text)}, result), QZH_ERROR);
    EXPECT_NE(std::string(qzh_error(host.get())).find("Pick(a As Integer) As String"), std::string::npos);
    // Here the count is what rules out every overload, as all three arguments are Integers.
    EXPECT_EQ(host.Call(counter, "Pick", {Int(1), Int(2), Int(3)}, result), QZH_ERROR);
    qzh_release(special);
}

TEST_F(Calls, ByRefStringComesBackThroughTheArgument) {
    std::string old = "old", replacement = "R";
    std::vector<qzh_value> args = {Str(old), Str(replacement)};
    // Only the first argument is marked. The test uses qzh_call directly because the changed value
    // has to be read back from this very array.
    args[0].by_ref = 1;
    Result result;
    ASSERT_EQ(qzh_call(host.get(), counter, "Swap", args.data(), 2, &result.value), QZH_OK);
    EXPECT_EQ(args[0].by_ref, 1);
    // Swap builds its text from both arguments, the second and then the old first one in brackets,
    // which shows that the input arrived too.
    EXPECT_EQ(Render(args[0]), "S:R<old>");
    // What came back belongs to the caller, who has to clear it.
    qzh_value_clear(&args[0]);

    // The default of the second parameter, and a nil variable.
    std::vector<qzh_value> one = {Nil()};
    one[0].by_ref = 1;
    // With a count of 1 the second parameter takes its default, "new", and the nil variable
    // arrives as an empty string: "new<>".
    ASSERT_EQ(qzh_call(host.get(), counter, "Swap", one.data(), 1, &result.value), QZH_OK);
    EXPECT_EQ(Render(one[0]), "S:new<>");
    qzh_value_clear(&one[0]);

    // A value not marked ByRef stays the caller's.
    std::vector<qzh_value> plain = {Str(old)};
    ASSERT_EQ(qzh_call(host.get(), counter, "Swap", plain.data(), 1, &result.value), QZH_OK);
    // The same pointer as before, so there is nothing to clear here, and the text Swap made does
    // not reach the caller.
    EXPECT_EQ(plain[0].bytes, old.data());
}

// The C API's contract: every argument marked ByRef comes back owned, also for a parameter that is
// not ByRef (it keeps its input). Before, the caller's own buffer came back and clearing freed it.
TEST_F(Calls, ByRefMarkOnAPlainParameterComesBackOwned) {
    std::string abc = "abc";
    qzh_value text = Str(abc);
    text.by_ref = 1;
    Result result;
    ASSERT_EQ(qzh_call(host.get(), counter, "Echo", &text, 1, &result.value), QZH_OK);
    EXPECT_EQ(Render(result.value), "S:abc!");
    EXPECT_NE(text.bytes, abc.data());
    // The variable holds the input, not the method's result "abc!".
    EXPECT_EQ(Render(text), "S:abc");
    qzh_value_clear(&text);

    qzh_object *other = host.New("Counter");
    qzh_value object = Obj(other);
    object.by_ref = 1;
    Result none;
    ASSERT_EQ(qzh_call(host.get(), counter, "Hold", &object, 1, &none.value), QZH_OK);
    // Counted after the call and compared only with itself, so the check holds however many
    // references Hold keeps.
    int32_t held = qzh_reference_count(other);
    qzh_value_clear(&object);  // drops the reference the argument came back with
    EXPECT_EQ(qzh_reference_count(other), held - 1);
    qzh_release(other);
}

// A default beyond the Integer range once went through an undefined float-to-int conversion.
TEST_F(Calls, IntegerDefaultBeyondTheRangeSaturates) {
    // No argument is given, so the default applies, held at the largest 32-bit Integer. The next
    // line shows that a given argument replaces it.
    EXPECT_EQ(Call(nullptr, "Identity"), "I:2147483647");
    EXPECT_EQ(Call(nullptr, "Identity", {Int(-5)}), "I:-5");
}

// A field offset near 2^31 once wrapped past the bounds check and was read far outside the object.
TEST_F(Calls, StandardFieldWhoseOffsetOverflowsIsRefused) {
    qzh_object *clip = host.New("Clip");
    EXPECT_EQ(Get(clip, "Far"), "error: property Far lies outside its class record");
    // The write needs the same check as the read, since it would otherwise change memory outside
    // the object.
    EXPECT_EQ(host.Set(clip, "Far", Int(1)), QZH_ERROR);
    qzh_release(clip);
}

// Another host's object may go while this host's plug-in holds it: it is refused as an argument.
TEST_F(Calls, ObjectsOfAnotherHostAreRefusedAsArguments) {
    Host other;
    qzh_object *stranger = other.New("Counter");
    Result result;
    EXPECT_EQ(host.Call(counter, "Hold", {Obj(stranger)}, result), QZH_ERROR);
    EXPECT_NE(std::string(qzh_error(host.get())).find("another host"), std::string::npos);
    // Storing in a property is refused as well, not just passing as an argument.
    EXPECT_EQ(host.Set(counter, "Partner", Obj(stranger)), QZH_ERROR);
    // Only the test's own reference is left, so neither refusal kept one. The object is then
    // released before its host goes out of scope.
    EXPECT_EQ(qzh_reference_count(stranger), 1);
    qzh_release(stranger);
}

TEST_F(Calls, StandardAccessPropertiesLiveInTheClassRecord) {
    const struct {
        const char *property;
        qzh_value value;
        const char *expected;
    } cases[] = {
        {"Value", Int(-123456), "I:-123456"}, {"Ratio", Dbl(0.1), "D:0.1"}, {"Ratio", Int(3), "D:3"},
        {"Flag", Bool(true), "B:1"},          {"flag", Bool(false), "B:0"},
    };
    // Each value is written and read back. The Integer 3 returns as "D:3", so it is converted on
    // the way into the Double field, and the last row clears Flag under another spelling of its
    // name.
    for (const auto &c : cases) {
        ASSERT_EQ(host.Set(counter, c.property, c.value), QZH_OK) << c.property;
        EXPECT_EQ(Get(counter, c.property), c.expected) << c.property;
    }
    // Handlers see the same record: Doubled reads Value.
    ASSERT_EQ(host.Set(counter, "Value", Int(21)), QZH_OK);
    EXPECT_EQ(Get(counter, "Doubled"), "I:42");

    // The constructor's value, read-only.
    EXPECT_EQ(Get(counter, "Fixed"), "I:7");
    // Both kinds of read-only property refuse a write: Fixed, kept in the record, and Doubled,
    // which is computed. Fixed is read again afterwards to show that it kept 7.
    EXPECT_EQ(host.Set(counter, "Fixed", Int(1)), QZH_ERROR);
    EXPECT_NE(std::string(qzh_error(host.get())).find("read-only"), std::string::npos);
    EXPECT_EQ(host.Set(counter, "Doubled", Int(1)), QZH_ERROR);
    EXPECT_EQ(Get(counter, "Fixed"), "I:7");

    std::string text = "text";
    // Integer to Double is converted, but String to Integer and Integer to Boolean are not.
    EXPECT_EQ(host.Set(counter, "Value", Str(text)), QZH_ERROR);
    EXPECT_EQ(host.Set(counter, "Flag", Int(1)), QZH_ERROR);
}

TEST_F(Calls, StandardAccessReferencesAreCounted) {
    std::string label = "first", second = "second";
    ASSERT_EQ(host.Set(counter, "Label", Str(label)), QZH_OK);
    ASSERT_EQ(host.Set(counter, "Label", Str(second)), QZH_OK);
    EXPECT_EQ(Get(counter, "Label"), "S:second");

    qzh_object *partner = host.New("Special");
    ASSERT_EQ(host.Set(counter, "Partner", Obj(partner)), QZH_OK);
    // One reference is the test's, the other belongs to the record's field.
    EXPECT_EQ(qzh_reference_count(partner), 2);
    EXPECT_EQ(Get(counter, "Partner"), "O:Special");
    EXPECT_EQ(qzh_reference_count(partner), 2);  // the read's reference went with its result

    std::string text = "x";
    EXPECT_EQ(host.Set(counter, "Partner", Str(text)), QZH_ERROR);
    qzh_object *folder = host.New("FolderItem", {Str(text)});
    // Partner accepts a Counter or a subclass, as Special above; an object of an unrelated class
    // is refused.
    EXPECT_EQ(host.Set(counter, "Partner", Obj(folder)), QZH_ERROR);  // not a Counter
    qzh_release(folder);

    qzh_release(counter);  // the host drops what it stored in the record
    // TearDown releases this pointer too, so it must be null by then or the object would be
    // released twice.
    counter = nullptr;
    EXPECT_EQ(qzh_reference_count(partner), 1);
    qzh_release(partner);
    // Counter, partner and folder are all gone; a reference lost anywhere above would leave this
    // above zero.
    EXPECT_EQ(qzh_object_count(host.get()), 0);
}

TEST_F(Calls, HandlerPropertiesAndConstants) {
    std::string name = "Zoë";
    ASSERT_EQ(host.Set(counter, "Name", Str(name)), QZH_OK);
    EXPECT_EQ(Get(counter, "name"), "S:Zoë");
    EXPECT_EQ(Get(counter, "Greeting"), "S:hi");
    // Constants are read through the same call as properties and also ignore case.
    EXPECT_EQ(Get(counter, "ANSWER"), "I:42");
    qzh_object *special = host.New("Special");
    EXPECT_EQ(Get(special, "Answer"), "I:42");  // through the superclass
    EXPECT_EQ(Get(special, "Extra"), "I:8");    // its constructor ran after Counter's
    qzh_release(special);
}

TEST_F(Calls, UnknownNamesAndBadObjectsAreErrors) {
    Result result;
    // The calls are kept as functions so that each runs just before its message is checked; run
    // while the table is built, they would overwrite each other's error. Methods are not found as
    // properties, nor global methods on an object.
    const struct {
        std::function<int()> call;
        const char *message;
    } cases[] = {
        {[&] { return host.Call(counter, "Nope", {}, result); }, "no method Nope in class Counter"},
        {[&] { return host.Call(nullptr, "Nope", {}, result); }, "no method Nope among the global methods"},
        {[&] { return host.Get(counter, "Nope", result); }, "no property Nope in class Counter"},
        {[&] { return host.Set(counter, "Nope", Int(1)); }, "no property Nope in class Counter"},
        {[&] { return host.Get(counter, "Add", result); }, "no property Add in class Counter"},
        {[&] { return host.Call(counter, "Hello", {}, result); }, "no method Hello in class Counter"},
        {[&] { return qzh_new(host.get(), "NoSuchClass", nullptr, 0, &result.value); }, "no class NoSuchClass"},
        {[&] { return host.Get(nullptr, "Value", result); }, "not a live host object"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), QZH_ERROR) << c.message;
        EXPECT_STREQ(qzh_error(host.get()), c.message);
    }

    qzh_object *dead = host.New("Counter");
    // This was the only reference, so the pointer is stale from here on. The host has to recognise
    // that and answer with errors, whether the object is the target or an argument.
    qzh_release(dead);
    EXPECT_EQ(host.Call(dead, "Add", {Int(1)}, result), QZH_ERROR);
    EXPECT_EQ(host.Get(dead, "Value", result), QZH_ERROR);
    // As an argument the dead object matches no parameter type, so the failure is reported as a
    // call that fits no declaration.
    EXPECT_EQ(Call(counter, "Hold", {Obj(dead)}),
              "status 1: arguments fit no declaration of Hold: \"Hold(other As Counter)\"");
    // Even for a dead object the name is an empty string, not a null pointer.
    EXPECT_STREQ(qzh_class_name(dead), "");
}

TEST_F(Calls, ExceptionsRaisedByHandlersReachTheCaller) {
    std::string code = "zzzz";
    Result result;
    // An exception has its own status, apart from QZH_ERROR, and its class is asked from the host
    // afterwards.
    EXPECT_EQ(host.Call(counter, "Reject", {Str(code)}, result), QZH_EXCEPTION);
    EXPECT_STREQ(qzh_exception_class(host.get()), "UnsupportedFormatException");
    EXPECT_EQ(result.value.kind, QZH_NIL);              // the handler's return value is dropped
    EXPECT_EQ(Call(counter, "Add", {Int(1)}), "I:11");  // the next call starts clean
    // The one object left is the fixture's counter.
    EXPECT_EQ(qzh_object_count(host.get()), 1);         // the exception object went

    // Class names ignore case as well, and the object reports the name as declared.
    qzh_object *exception = host.New("unsupportedformatexception");
    EXPECT_STREQ(qzh_class_name(exception), "UnsupportedFormatException");
    qzh_release(exception);
}

TEST_F(Calls, GlobalMethodsAndEntryPointAnswers) {
    std::string you = "you";
    // Without an argument the default "world" is used; the next call passes its own text.
    EXPECT_EQ(Call(nullptr, "Hello"), "S:hello world");
    EXPECT_EQ(Call(nullptr, "hello", {Str(you)}), "S:hello you");
    EXPECT_EQ(Call(nullptr, "HostVersion"), "D:2008");
    // The same encoding number under which the conversion test below gets its UTF-8 text back
    // unchanged.
    EXPECT_EQ(Call(nullptr, "SystemEncoding"), "I:" + std::to_string(0x08000100));
    EXPECT_EQ(Call(nullptr, "StartMovies"), "B:1");
}

TEST_F(Calls, HostClassesAndTheirExtension) {
    std::string path = "/tmp/a/b.mov";
    qzh_object *folder = host.New("FolderItem", {Str(path)});
    EXPECT_EQ(Get(folder, "Path"), "S:/tmp/a/b.mov");
    EXPECT_EQ(Call(folder, "Shout"), "S:/TMP/A/B.MOV");  // through HOSKpathFromFolderItem
    EXPECT_EQ(Get(folder, "Depth"), "I:3");
    std::string stamp = "stamp";
    EXPECT_EQ(host.Set(folder, "Stamp", Str(stamp)), QZH_ERROR);
    // The read is refused like the write before it, and Path still holds its text, so the refused
    // write did not touch the object.
    EXPECT_EQ(Get(folder, "Stamp"), "error: property Stamp lies outside its class record");
    EXPECT_EQ(Get(folder, "Path"), "S:/tmp/a/b.mov");
    qzh_release(folder);

    Result result;
    EXPECT_EQ(qzh_new(host.get(), "Counter", nullptr, 0, &result.value), QZH_OK);  // no class-named call
    // Created without arguments, Value starts at 0, unlike the fixture's counter, which was given
    // 10.
    EXPECT_EQ(Get(result.value.object, "Value"), "I:0");
    std::string text = "x";
    qzh_value wrong = Str(text);
    Result failed;
    EXPECT_EQ(qzh_new(host.get(), "Counter", &wrong, 1, &failed.value), QZH_ERROR);
    // No constructor takes a String, and the result stays nil, so there is no half-made object to
    // release.
    EXPECT_EQ(failed.value.kind, QZH_NIL);
}

TEST_F(Calls, StringsConvertBetweenEncodings) {
    // The second text leaves out the euro sign, which ISO Latin 1 cannot hold.
    std::string text = "Grüße €", latin = "Grüße";
    const struct {
        int32_t encoding;
        const std::string *source;
        // A std::string because UTF-16 has zero bytes: five letters make ten. The literals are
        // split before an e since that is a hex digit and would be taken into the escape in front
        // of it.
        std::string bytes;
    } cases[] = {
        {0x0000, &text,
         "Gr\x9F\xA7"
         "e \xDB"},  // Mac Roman
        {0x0500, &text,
         "Gr\xFC\xDF"
         "e \x80"},  // Windows Latin 1
        {0x0201, &latin,
         "Gr\xFC\xDF"
         "e"},                                                       // ISO Latin 1
        {0x0100, &latin, std::string("\0G\0r\0\xFC\0\xDF\0e", 10)},  // UTF-16BE
        {0x08000100, &text, text},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Call(counter, "Convert", {Str(*c.source), Int(c.encoding)}), "S:" + c.bytes) << c.encoding;
        // There and back must give the source exactly, which holds only because each text fits its
        // encoding.
        EXPECT_EQ(Call(counter, "RoundTrip", {Str(*c.source), Int(c.encoding)}), "S:" + *c.source) << c.encoding;
    }
    // A nil String result is rendered as "S:", an empty string, and not as "nil".
    EXPECT_EQ(Call(counter, "Convert", {Str(text), Int(0x0201)}), "S:");  // no euro in Latin 1: nil
    EXPECT_EQ(Call(counter, "Convert", {Str(text), Int(0x7777)}), "S:");  // unknown encoding: nil
    // Neither byte can occur in UTF-8, so an attempt to decode them would fail; getting both back
    // shows that none was made.
    std::string invalid = "\xFF\xFE";
    EXPECT_EQ(Call(counter, "Convert", {Str(invalid), Int(0x08000100)}), "S:\xFF\xFE");  // same encoding: bytes kept
}

}  // namespace
