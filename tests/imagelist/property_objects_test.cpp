// The object layer of the property stream: tables drive what is written and
// in which order, names are matched case-insensitively, and every reading
// error comes out wrapped with the path that failed.
#include "base/errors.h"
#include "imagelist/icon_metafile.h"
#include "imagelist/picture_collection.h"
#include "imagelist/property_objects.h"
#include "property_test_bytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace pixmend {
namespace {

// A nested object: one table property and one binary custom property.
class SampleChild : public Persistent {
  public:
    const char* className() const override { return "TSampleChild"; }
    // Blob is written only when non-empty, as decided by the last argument. The reader takes
    // everything left in the stream it is handed as shared bytes. The writer emits the bare bytes,
    // and the u32 length seen before them in written output comes from outside this lambda.
    void defineProperties(Filer& filer) override {
        filer.defineBinaryProperty(
            "Blob", [this](Stream& s) { blob = SharedBytes(s.readShared(s.remaining())); },
            [this](Stream& s) { s.writeBuffer(blob.data(), blob.size()); }, !blob.empty());
    }
    // Written through childTable, where 0 is the default, so a zero size is left out.
    std::int32_t size = 0;
    SharedBytes blob;
};

// A component with one property of every kind the tables know.
class Sample : public Component {
  public:
    const char* className() const override { return "TSample"; }
    // The initial values of count, letter and options equal their table defaults, so a fresh
    // Sample writes none of them.
    std::int32_t count = 5;
    std::int32_t letter = 'a';
    std::int32_t style = 0;
    std::int32_t options = 0b001;
    long double ratio = 0;
    std::string caption;
    bool flag = false;
    std::int32_t colour = 0;
    // hidden and readOnly start non-zero yet are not written: Hidden is marked Stored::Never, and
    // ReadOnly has its setter removed in the table.
    std::int32_t hidden = 9;
    std::int32_t conditional = 0;
    std::int32_t readOnly = 3;
    std::unique_ptr<SampleChild> child = std::make_unique<SampleChild>();
    // Set by the Child setter and true only when a nil value was read; the setter does nothing
    // else.
    bool childCleared = false;
    PictureCollection items;
};

class PlainComponent : public Component {
  public:
    const char* className() const override { return "TPlainComponent"; }
};

// Builds a table entry whose getter and setter reach one Sample field through a pointer to member,
// converting through int32, so a bool field reads as 0 or 1. The cast to Sample makes this entry
// usable only on Sample objects. Callers override kind where the field is not a plain integer, as
// Count's output shows the plain kind written as an integer.
template <class Field> PropertyInfo ordinal(std::string name, int index, Field Sample::*field) {
    PropertyInfo p;
    p.name = std::move(name);
    p.index = index;
    p.getOrdinal = [field](const Persistent& o) {
        return static_cast<std::int32_t>(static_cast<const Sample&>(o).*field);
    };
    p.setOrdinal = [field](Persistent& o, std::int32_t v) {
        static_cast<Sample&>(o).*field = static_cast<Field>(v);
    };
    return p;
}

PropertyTable sampleTable() {
    PropertyTable own;
    // Count's default equals the field's initial 5, so Count is written only once it changes.
    PropertyInfo count = ordinal("Count", 2, &Sample::count);
    count.defaultValue = 5;
    own.push_back(count);
    PropertyInfo letter = ordinal("Letter", 3, &Sample::letter);
    letter.kind = PropertyKind::Char;
    letter.defaultValue = 'a';
    own.push_back(letter);
    PropertyInfo style = ordinal("Style", 4, &Sample::style);
    style.kind = PropertyKind::Enumeration;
    // Enumeration values travel as member identifiers chosen by position: 2 is stDash and 1 is
    // stSolid.
    style.members = {"stNone", "stSolid", "stDash"};
    style.defaultValue = 0;
    own.push_back(style);
    PropertyInfo options = ordinal("Options", 5, &Sample::options);
    options.kind = PropertyKind::Set;
    // Set members map to bits in order, soA being bit 0. So 0b110 is written as soB, soC and a
    // closing zero byte.
    options.members = {"soA", "soB", "soC"};
    options.defaultValue = 0b001;
    own.push_back(options);
    PropertyInfo ratio;
    ratio.name = "Ratio";
    ratio.index = 6;
    ratio.kind = PropertyKind::Float;
    // Ratio sets no default, yet a fresh Sample's 0 is not written, while 1.0 goes out as tag 0x05
    // followed by ten bytes.
    ratio.getFloat = [](const Persistent& o) { return static_cast<const Sample&>(o).ratio; };
    ratio.setFloat = [](Persistent& o, long double v) { static_cast<Sample&>(o).ratio = v; };
    own.push_back(ratio);
    PropertyInfo caption;
    caption.name = "Caption";
    caption.index = 7;
    caption.kind = PropertyKind::Text;
    caption.getText = [](const Persistent& o) { return static_cast<const Sample&>(o).caption; };
    caption.setText = [](Persistent& o, const std::string& v) {
        static_cast<Sample&>(o).caption = v;
    };
    own.push_back(caption);
    PropertyInfo flag = ordinal("Flag", 8, &Sample::flag);
    flag.kind = PropertyKind::Enumeration;
    flag.members = {"False", "True"};
    // Flag sets no default, so even false is written, as tagFalse.
    own.push_back(flag);
    PropertyInfo colour = ordinal("Colour", 9, &Sample::colour);
    // With colorIdentMap, 0 is written as the identifier clBlack and reading clRed gives 0xFF. A
    // value such as 0x100 has no identifier and is written as a 16-bit integer.
    colour.identMap = colorIdentMap();
    own.push_back(colour);
    PropertyInfo hidden = ordinal("Hidden", 10, &Sample::hidden);
    hidden.stored = PropertyInfo::Stored::Never;
    own.push_back(hidden);
    PropertyInfo conditional = ordinal("Conditional", 11, &Sample::conditional);
    // Conditional is stored only while Flag is true. A fresh Sample has Flag false, so its 0 is
    // skipped.
    conditional.stored = PropertyInfo::Stored::IfTrue;
    conditional.storedIf = [](const Persistent& o) { return static_cast<const Sample&>(o).flag; };
    own.push_back(conditional);
    PropertyInfo readOnly = ordinal("ReadOnly", 12, &Sample::readOnly);
    // Without a setter, reading ReadOnly fails with "Property is read-only", and it is not written
    // either.
    readOnly.setOrdinal = nullptr;
    own.push_back(readOnly);
    PropertyInfo child;
    child.name = "Child";
    child.index = 13;
    child.kind = PropertyKind::Object;
    // The child's own properties are written under dotted paths such as Child.Size, inside the
    // Sample's property list.
    child.getObject = [](Persistent& o) -> Persistent* {
        return static_cast<Sample&>(o).child.get();
    };
    // The setter only records whether nil was assigned; the child object itself is kept.
    child.setObject = [](Persistent& o, Persistent* v) {
        static_cast<Sample&>(o).childCleared = v == nullptr;
    };
    own.push_back(child);
    PropertyInfo items;
    items.name = "Items";
    items.index = 14;
    items.kind = PropertyKind::Object;
    items.getObject = [](Persistent& o) -> Persistent* { return &static_cast<Sample&>(o).items; };
    // Items is written and read through the collection that getObject returns, so its setter has
    // nothing to do.
    items.setObject = [](Persistent&, Persistent*) {};
    own.push_back(items);
    // A PlainComponent is built only to fetch the base component table. inheritTable keeps entries
    // in ascending index order, so base entries such as Left and Top come out after Items when
    // written.
    PlainComponent plain;
    return inheritTable(propertyTableOf(plain), std::move(own));
}

PropertyTable childTable() {
    PropertyInfo size;
    size.name = "Size";
    // The child's only property, at index 0.
    size.index = 0;
    size.defaultValue = 0;
    size.getOrdinal = [](const Persistent& o) { return static_cast<const SampleChild&>(o).size; };
    size.setOrdinal = [](Persistent& o, std::int32_t v) { static_cast<SampleChild&>(o).size = v; };
    return {size};
}

class PropertyObjects : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The static local makes registration happen once, even if suite set-up runs again, as it
        // does on repeated test runs.
        static const bool registered = [] {
            registerPropertyTable<Sample>(sampleTable());
            registerPropertyTable<SampleChild>(childTable());
            return true;
        }();
        (void)registered;
    }

    static ByteVector rootBytes(Sample& sample) {
        return written([&](PropertyWriter& w) { w.writeRootComponent(sample); });
    }

    // A root record of class Sample with the given property records.
    static ByteVector rootWith(const ByteVector& properties, std::string_view name = "") {
        // The record is the TPF0 signature, the class name, the component name and the property
        // records, then one zero ending the properties and one ending the child list.
        return Bytes().raw("TPF0").str("TSample").str(name).add(properties).add({0, 0}).v;
    }

    static void readRoot(Sample& sample, const ByteVector& bytes) {
        auto stream = streamOver(bytes);
        PropertyReader reader(stream);
        reader.readRootComponent(sample);
    }

    static std::string readError(const ByteVector& properties, std::string_view name = "") {
        Sample sample;
        try {
            readRoot(sample, rootWith(properties, name));
        } catch (const Exception& e) {
            // The result is class name, colon, then message, so one string checks both the
            // exception type and the wrapped text.
            return std::string(e.className()) + ": " + e.message();
        }
        return "no error";
    }
};

TEST_F(PropertyObjects, DefaultsAreOmittedAndPropertiesWithoutDefaultsWritten) {
    Sample sample;
    // A fresh Sample leaves out Count, Letter, Style and Options at their defaults, the zero
    // Ratio, the empty Caption, Hidden, ReadOnly, Conditional (while Flag is false) and the child,
    // whose Size is 0 and whose Blob is empty. It writes Flag and Colour, which have no default,
    // and Items as an empty collection.
    EXPECT_EQ(rootBytes(sample), rootWith(Bytes()
                                              .str("Flag")
                                              .add({tagFalse})
                                              .str("Colour")
                                              .add({tagIdentifier})
                                              .str("clBlack")
                                              .str("Items")
                                              .add({tagCollection, tagEnd})
                                              .v));
}

TEST_F(PropertyObjects, EveryKindIsWrittenInDeclarationOrder) {
    Sample sample;
    sample.count = 300;
    sample.letter = 'z';
    sample.style = 2;
    sample.options = 0b110;
    sample.ratio = 1.0L;
    sample.caption = "Hi";
    sample.flag = true;
    sample.colour = 0x100;
    sample.conditional = -1;
    sample.child->size = 7;
    sample.child->blob = SharedBytes(ByteVector{0xB0, 0x0B});
    sample.setDesignLeft(-2);
    sample.setDesignTop(300);
    // Integers take the smallest tag that holds them: 300 is 0x03 with 0x2C 0x01 (0x012C), while
    // -1 and -2 fit tag 0x02 as 0xFF and 0xFE. Letter is a one-character string (0x06, length 1),
    // and Child.Blob is 0x0A with a u32 length of 2, then its bytes.
    EXPECT_EQ(rootBytes(sample), rootWith(Bytes()
                                              .str("Count")
                                              .add({0x03, 0x2C, 0x01})
                                              .str("Letter")
                                              .add({0x06, 0x01, 'z'})
                                              .str("Style")
                                              .add({0x07})
                                              .str("stDash")
                                              .str("Options")
                                              .add({0x0B})
                                              .str("soB")
                                              .str("soC")
                                              .add({0x00})
                                              .str("Ratio")
                                              .add({0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})
                                              .str("Caption")
                                              .add({0x06})
                                              .str("Hi")
                                              .str("Flag")
                                              .add({tagTrue})
                                              .str("Colour")
                                              .add({0x03, 0x00, 0x01})
                                              .str("Conditional")
                                              .add({0x02, 0xFF})
                                              .str("Child.Size")
                                              .add({0x02, 0x07})
                                              .str("Child.Blob")
                                              .add({0x0A, 0x02, 0x00, 0x00, 0x00, 0xB0, 0x0B})
                                              .str("Items")
                                              .add({tagCollection, tagEnd})
                                              .str("Left")
                                              .add({0x02, 0xFE})
                                              .str("Top")
                                              .add({0x03, 0x2C, 0x01})
                                              .v));

    Sample back;
    readRoot(back, rootBytes(sample));
    EXPECT_EQ(back.count, 300);
    EXPECT_EQ(back.letter, 'z');
    EXPECT_EQ(back.style, 2);
    EXPECT_EQ(back.options, 0b110);
    EXPECT_EQ(back.ratio, 1.0L);
    EXPECT_EQ(back.caption, "Hi");
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.colour, 0x100);
    EXPECT_EQ(back.conditional, -1);
    EXPECT_EQ(back.child->size, 7);
    EXPECT_EQ(back.child->blob.toVector(), (ByteVector{0xB0, 0x0B}));
    EXPECT_EQ(back.designLeft(), -2);
    EXPECT_EQ(back.designTop(), 300);
    // Writing the read-back sample must reproduce the original bytes exactly.
    EXPECT_EQ(rootBytes(back), rootBytes(sample));
}

TEST_F(PropertyObjects, NamesAndIdentifiersMatchCaseInsensitively) {
    Sample sample;
    // Property names, dotted paths, enumeration members and colour identifiers all match
    // regardless of case; count's 0x02 0x09 sets 9.
    readRoot(sample, rootWith(Bytes()
                                  .str("count")
                                  .add({0x02, 0x09})
                                  .str("STYLE")
                                  .add({0x07})
                                  .str("STSOLID")
                                  .str("colour")
                                  .add({0x07})
                                  .str("CLRED")
                                  .str("cHiLd.sIzE")
                                  .add({0x02, 0x04})
                                  .str("CHILD.BLOB")
                                  .add({0x0A, 0x01, 0, 0, 0, 0x42})
                                  .str("flag")
                                  .add({0x09})
                                  .str("left")
                                  .add({0x04, 0x01, 0x00, 0x01, 0x00}) // kept as 16 bits
                                  .v));
    EXPECT_EQ(sample.count, 9);
    EXPECT_EQ(sample.style, 1);
    EXPECT_EQ(sample.colour, 0xFF);
    EXPECT_EQ(sample.child->size, 4);
    EXPECT_EQ(sample.child->blob.toVector(), (ByteVector{0x42}));
    EXPECT_TRUE(sample.flag);
    // The 32-bit value 0x00010001 keeps only its low 16 bits, giving 1.
    EXPECT_EQ(sample.designLeft(), 1);
}

// Each failure surfaces as an EReadError whose text is "Error reading", then the owner and the
// path, then the inner message. The owner is the class name unless the record carries a component
// name, as the Sam case shows.
TEST_F(PropertyObjects, EveryReadingErrorIsWrappedWithItsPath) {
    struct Case {
        ByteVector record;
        std::string message;
    };
    // Count refuses a string and an identifier it has no map for, and its 32-bit tag with one byte
    // behind it runs out of data. Count.X walks through a non-object, and a trailing dot leaves an
    // empty final name. Style refuses integers and unknown members, Letter refuses two characters,
    // and Child refuses an identifier. A failure inside Items is wrapped twice, the inner wrap
    // naming the item class.
    const Case cases[] = {
        {Bytes().str("Nope").add({0x02, 0x01}).v,
         "EReadError: Error reading TSample.Nope: Property does not exist"},
        {Bytes().str("Count").add({0x06, 0x01, 'x'}).v,
         "EReadError: Error reading TSample.Count: Invalid property value"},
        {Bytes().str("Count").add({0x07}).str("clRed").v,
         "EReadError: Error reading TSample.Count: Invalid property value"},
        {Bytes().str("Count").add({0x04, 0x01}).v,
         "EReadError: Error reading TSample.Count: Stream read error"},
        {Bytes().str("ReadOnly").add({0x02, 0x01}).v,
         "EReadError: Error reading TSample.ReadOnly: Property is read-only"},
        {Bytes().str("Count.X").add({0x02, 0x01}).v,
         "EReadError: Error reading TSample.Count.X: Invalid property path"},
        {Bytes().str("Nope.X").add({0x02, 0x01}).v,
         "EReadError: Error reading TSample.Nope.X: Property does not exist"},
        {Bytes().str("Child.").add({0x02, 0x01}).v,
         "EReadError: Error reading TSample.Child.: Property does not exist"},
        {Bytes().str("Style").add({0x07}).str("stWavy").v,
         "EReadError: Error reading TSample.Style: Invalid property value"},
        {Bytes().str("Style").add({0x02, 0x01}).v,
         "EReadError: Error reading TSample.Style: Invalid property value"},
        {Bytes().str("Options").add({0x0B}).str("soZ").add({0x00}).v,
         "EReadError: Error reading TSample.Options: Invalid property value"},
        {Bytes().str("Letter").add({0x06, 0x02, 'a', 'b'}).v,
         "EReadError: Error reading TSample.Letter: Invalid property value"},
        {Bytes().str("Child.Blob").add({0x02, 0x01}).v,
         "EReadError: Error reading TSample.Child.Blob: Invalid property value"},
        {Bytes().str("Child").add({0x07}).str("Other").v,
         "EReadError: Error reading TSample.Child: Invalid property value"},
        {Bytes().str("Name").add({0x06}).str("two words").v,
         "EReadError: Error reading TSample.Name: ''two words'' is not a valid component name"},
        {Bytes().str("Items").add({0x0E, 0x01}).str("Foo").add({0x14, 0x00, 0x00}).v,
         "EReadError: Error reading TSample.Items: Error reading TPictureCollectionItem.Foo: "
         "Property does not exist"},
        {Bytes().str("Items").add({0x0E, 0x02, 0x05, 0x06, 0x00, 0x00}).v,
         "EReadError: Error reading TSample.Items: Invalid property value"},
        {Bytes().str("Items").add({0x0E, 0x01}).str("Name").add({0x0C}).u32(0x7FFFFFFF).v,
         "EReadError: Error reading TSample.Items: Error reading TPictureCollectionItem.Name: "
         "Stream read error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(readError(c.record), c.message);
    }
    EXPECT_EQ(readError(Bytes().str("Nope").add({0x02, 0x01}).v, "Sam"),
              "EReadError: Error reading Sam.Nope: Property does not exist");
}

TEST_F(PropertyObjects, RootRecordErrors) {
    Sample sample;
    const auto errorOf = [&](const ByteVector& bytes) -> std::string {
        try {
            readRoot(sample, bytes);
        } catch (const Exception& e) {
            return std::string(e.className()) + ": " + e.message();
        }
        return "no error";
    };
    // A wrong signature is reported on its own, without the reading-path wrapper.
    EXPECT_EQ(errorOf(Bytes().raw("TPF1").str("TSample").add({0, 0, 0}).v),
              "EReadError: Invalid stream format");
    // A bad root name raises EComponentError rather than a wrapped EReadError. A child record with
    // an unknown class ends in EClassNotFound after the whole record has been skipped.
    EXPECT_EQ(errorOf(Bytes().raw("TPF0").str("TSample").str("9lives").add({0, 0}).v),
              "EComponentError: ''9lives'' is not a valid component name");
    // A child record with properties and a child of its own is skipped whole,
    // then refused.
    EXPECT_EQ(errorOf(Bytes()
                          .raw("TPF0")
                          .str("TSample")
                          .add({0x00, 0x00})
                          .add({0xF2, 0x02, 0x03}) // prefix with a child position
                          .str("TButton")
                          .str("OK")
                          .str("Caption")
                          .add({0x01, 0x02, 0x01, 0x00})
                          .add({0x00})
                          .str("TLabel")
                          .str("")
                          .add({0x00, 0x00})
                          .add({0x00})
                          .add({0x00})
                          .v),
              "EClassNotFound: Class TButton not found");

    // A prefix byte before the root, and an ordinary name, are accepted.
    readRoot(sample,
             Bytes().raw("TPF0").add({0xF2, 0x02, 0x01}).str("TOther").str("_Root1").add({0, 0}).v);
    // The root's class name, TOther, differs from TSample and is not checked against the component
    // being read; only the name is taken.
    EXPECT_EQ(sample.name(), "_Root1");
}

TEST_F(PropertyObjects, CollectionValues) {
    Sample sample;
    sample.items.addItem().setName("kept");
    // A collection value with no items leaves the existing items untouched.
    readRoot(sample, rootWith(Bytes().str("Items").add({0x0E, 0x00}).v));
    ASSERT_EQ(sample.items.count(), 1) << "an empty value leaves the items";
    EXPECT_EQ(sample.items.items(0).name(), "kept");

    // The first item carries an index before its start marker and the second does not; the
    // lower-case patternwidth still finds its property.
    readRoot(sample, rootWith(Bytes()
                                  .str("Items")
                                  .add({0x0E})
                                  .add({0x02, 0x05, 0x01}) // with an index
                                  .str("Name")
                                  .add({0x06})
                                  .str("a")
                                  .add({0x00})
                                  .add({0x01}) // without one
                                  .str("patternwidth")
                                  .add({0x02, 0x05})
                                  .add({0x00, 0x00})
                                  .v));
    ASSERT_EQ(sample.items.count(), 2) << "a non-empty value replaces them";
    EXPECT_EQ(sample.items.items(0).name(), "a");
    EXPECT_EQ(sample.items.items(1).settings().patternWidth, 5);

    // Items read before a failure stay; the failing one keeps what it got.
    Sample partial;
    // The first item is empty. The second gets SkipWidth 3, then fails when SkipHeight's string
    // tag has no data behind it.
    try {
        readRoot(partial, rootWith(Bytes()
                                       .str("Items")
                                       .add({0x0E, 0x01, 0x00, 0x01})
                                       .str("SkipWidth")
                                       .add({0x02, 0x03})
                                       .str("SkipHeight")
                                       .add({0x06})
                                       .v));
    } catch (const EReadError&) {
    }
    // Both items stay, and the failing second one keeps the SkipWidth it got before the error.
    ASSERT_EQ(partial.items.count(), 2);
    EXPECT_EQ(partial.items.items(1).settings().skipWidth, 3);
}

TEST_F(PropertyObjects, NilClearsAnObjectProperty) {
    Sample sample;
    // tagNil makes the reader pass nullptr to the Child setter.
    readRoot(sample, rootWith(Bytes().str("Child").add({tagNil}).v));
    EXPECT_TRUE(sample.childCleared);
}

TEST_F(PropertyObjects, LongNamesAreCutTo255Bytes) {
    class LongNamed : public Component {
      public:
        // className returns a 300-character name; the writer keeps 255 of them, the most a
        // one-byte length prefix can give.
        const char* className() const override { return name_.c_str(); }
        std::string name_ = std::string(300, 'L');
    } component;
    const ByteVector bytes = written([&](PropertyWriter& w) { w.writeRootComponent(component); });
    // The three zeros after the name are the empty component name, the end of properties and the
    // end of children.
    EXPECT_EQ(bytes, Bytes().raw("TPF0").str(std::string(255, 'L')).add({0, 0, 0}).v);
}

TEST_F(PropertyObjects, ADerivedTableReplacesTheBasePropertyOfTheSameIndex) {
    PropertyInfo redeclared;
    redeclared.name = "Count";
    redeclared.index = 2;
    redeclared.defaultValue = 0;
    // The redeclared Count has no accessors; the test only inspects the merged table.
    const PropertyTable table = inheritTable(sampleTable(), {redeclared});
    // The size is unchanged because the entry with index 2 is replaced, not added. It sits at
    // table[2] because two base entries come before it.
    ASSERT_EQ(table.size(), sampleTable().size());
    EXPECT_EQ(table[2].name, "Count");
    EXPECT_EQ(table[2].defaultValue, 0);
    // Indexes must rise strictly across the merged table, so no index appears twice.
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].index, table[i].index);
}

} // namespace
} // namespace pixmend
