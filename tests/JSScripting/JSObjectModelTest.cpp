// Reflected classes as JavaScript classes: the object model's error texts, one script object per
// native object, sealing, subclassing, accessors and function lengths.
#include "JSTestHost.h"

#include "JSScriptingClass.h"

using namespace JSTest;

namespace {

using Lines = std::vector<std::string>;

} // namespace

// Each row gets a fresh JSHost, so state left by one script cannot reach the next; the kept Thing
// made by Kept's constructor is one such piece of state. A row passes only if the run fails and
// the first logged error equals the expected text exactly.
TEST(JSObjectModel, EachErrorTextOfTheObjectModel) {
    const struct {
        const char* script;
        const char* error;
    } rows[] = {
        {"new Unconstructable();", "Illegal constructor."},
        {"new Referenceable();", "Illegal constructor."},
        {"Vec3(1, 2, 3);", "Constructor Vec3 requires 'new'"},
        {"Thing.prototype.getId.call({});", "'getId' called on an object that does not implement interface Referenceable."},
        {"Thing.prototype.getId.call(Thing.prototype);",
         "'getId' called on an object that does not implement interface Referenceable."},
        {"Object.getOwnPropertyDescriptor(Thing.prototype, 'name').get.call(5);",
         "'get name' called on an object that does not implement interface Referenceable."},
        {"new Thing(-1);", "negative id"},
        {"new BadConstructor();", "Constructor failed!"},
        {"new Kept(); new Kept();", "CJSScriptingClass::Set returned null!"},
        {"var thing = new Thing(1);\nthing.extra = 1;", "can't define property \"extra\": Object is not extensible"},
        {"test.newThing(2)[7] = 1;", "can't define property \"7\": Object is not extensible"},
        {"Thing.prototype.added = function () {};", "can't define property \"added\": Object is not extensible"},
        {"new Vec3(1, 2, 3).w = 4;", "can't define property \"w\": Object is not extensible"},
        {"class Sub extends Unconstructable {}\nnew Sub();", "Illegal constructor."},
        {"new Thing('one');", "Expected integer for argument 1"},
    };
    for (const auto& row : rows) {
        // SCOPED_TRACE adds the script text to any failure in this pass, which shows which row
        // broke.
        SCOPED_TRACE(row.script);
        JSHost host;
        EXPECT_FALSE(host.Run(row.script));
        // ASSERT ends the test before Errors()[0] is read when nothing was logged.
        ASSERT_FALSE(host.Errors().empty());
        EXPECT_EQ(host.Errors()[0], row.error);
    }
}

// The same native CThing, passed out and back in, must come back as the identical script object
// (===), while two newThing calls make two CThings and so two objects. The comma expression runs
// keepThing(t) before keptThing() is compared. That makes the second comparison true, because
// keepThing stored the native object that t wraps.
TEST(JSObjectModel, OneScriptObjectPerNativeObject) {
    JSHost host;
    EXPECT_EQ(host.Eval("var t = new Thing(5);\n"
                        "[test.echo(t) === t, (test.keepThing(t), test.keptThing() === t), test.keptThing() === test.keptThing(),\n"
                        " test.newThing(1) !== test.newThing(1), t.getId(), t instanceof Thing, t instanceof Referenceable].join()"),
              "true,true,true,true,5,true,true");
    // Another environment sees the same native object as one object of its own.
    CJSScriptEnvironment* pOther = host.NewEnvironment("other");
    // The second environment maps the same kept CThing to an object of its own. Repeated fetches
    // there still give that one object, with id 5 and the Thing prototype.
    EXPECT_EQ(host.Eval("var k = test.keptThing(); [k === test.keptThing(), k.getId(), k instanceof Thing].join()", pOther),
              "true,5,true");
    EXPECT_TRUE(host.Errors().empty());
}

// Script subclasses of Thing are extensible: the constructor adds 'extra' and the inherited 'name'
// setter works. Plain Things refuse new properties in the first test. describe still sees the
// native class, so it gives "object:Thing".
TEST(JSObjectModel, ScriptSubclassesOfReflectedClasses) {
    JSHost host;
    EXPECT_EQ(host.Eval("class Named extends Thing {\n"
                        "  constructor(id) { super(id); this.extra = 'ok'; }\n"
                        "  twice() { return this.getId() * 2; }\n"
                        "}\n"
                        "var n = new Named(7);\n"
                        "n.name = 'seven';\n"
                        "[n.extra, n.twice(), n.name, n instanceof Named, n instanceof Thing, test.echo(n) === n,\n"
                        " test.describe(n), Object.getPrototypeOf(n) === Named.prototype].join()"),
              "ok,14,seven,true,true,true,object:Thing,true");
    // A Vec3 subclass instance accepts the new property 'tag', although a plain Vec3 refuses 'w'.
    EXPECT_EQ(host.Eval("class Tagged extends Vec3 {}\n"
                        "var v = new Tagged(1, 2, 3); v.tag = 'free';\n"
                        "[v.tag, v.z, v instanceof Vec3].join()"),
              "free,3,true");
    EXPECT_TRUE(host.Errors().empty());
}

// All rows share one host, so variables declared by earlier rows (r, v, w) stay defined for later
// ones.
TEST(JSObjectModel, AccessorsFunctionsAndClassRecords) {
    JSHost host;
    const struct {
        const char* expression;
        const char* expected;
    } rows[] = {
        {"Thing.prototype.combine.length", "2"},
        {"test.add.length", "2"},
        {"Thing.prototype.getId.name", "getId"},
        {"Object.getOwnPropertyDescriptor(Thing.prototype, 'name').get.name", "get name"},
        {"Object.getOwnPropertyDescriptor(Thing.prototype, 'name').set.name", "set name"},
        {"typeof Object.getOwnPropertyDescriptor(Thing.prototype, 'id').set", "undefined"},
        {"var r = new Thing(3); r.id = 9; r.id", "3"},
        {"var v = new Vec3(1, 2, 3); v[0] = 5; [v.x, v[1], v[2]].join()", "5,2,3"},
        {"var w = new Vec2(4, 6); w[1] = 2; [w[0], w.y].join()", "4,2"},
        {"Object.keys(Thing.prototype).length", "0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        // Each expression is pasted inside a double-quoted script string, so it must hold no
        // double quote or backslash. Wrapping it in String(...) makes the completion a string, so
        // Eval returns its text rather than "<type>". For example, combine (mask "tii|b") and add
        // (mask "ii") both must report length 2.
        EXPECT_EQ(host.Eval(std::string("String(eval(\"") + row.expression + "\"))"), row.expected);
    }
    // The streamed Errors()[0] is only evaluated when the expectation fails, that is, when at
    // least one error exists.
    EXPECT_TRUE(host.Errors().empty()) << host.Errors()[0];
    // The engine's class record carries the name, cut to 63 characters.
    const char* longName = "AClassNameThatIsMuchLongerThanSixtyThreeCharactersSoTheEngineCutsIt";
    // FindClass still finds the class by its full name; only the engine's record is cut.
    CJSScriptingClass* pLong = GetJSClass(host.m_Host.m_Global.FindClass(longName));
    ASSERT_NE(pLong, nullptr);
    // std::string(longName, 63) takes the first 63 characters, the length the record must keep.
    EXPECT_EQ(std::string(pLong->GetJSClass()->name), std::string(longName, 63));
    EXPECT_STREQ(GetJSClass(host.m_pThingClass)->GetJSClass()->name, "Thing");
}
