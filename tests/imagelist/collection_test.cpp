/*
 * Checks the name index that a picture collection keeps beside its list. A hash that ignores case
 * picks one of 256 buckets, each bucket holds a doubly linked chain of items, and each item's
 * index is its place in the list. expectIndexExact checks every link, hash and index after each
 * step of a seeded random run of adds, renames, moves and destroys, with a plain vector of names
 * as the reference. Further tests pin the order of chain heads, the bounds errors on moves, a new
 * item's initial settings, and how assign copies settings but not names and refuses other sources.
 */
#include "base/errors.h"
#include "imagelist/picture_collection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace pixmend {
namespace {

// Ship, ship and SHIP hash alike, so case does not change the hash; each result fits one byte, one
// of the 256 buckets.
TEST(NameHash, MatchesTheWorkedValues) {
    // The last two rows spell their expected values as expressions over byte codes, so the case
    // folding of those high bytes can be read off.
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0},
        {"a", 16},
        {"x1", 16},
        {"ab", 226},
        {"abc", 243},
        {"Ship", 28},
        {"ship", 28},
        {"SHIP", 28},
        {"Explosion", 100},
        // Windows-1252 capitals hash like their small letters.
        {"\xC9t\xC9", (3 * 16 + 0xE9 + 't') & 0xFF},
        {"\x8A"
         "a",
         (2 * 16 + 0x9A + 0x9A) & 0xFF},
    };
    for (const auto& [name, hash] : cases)
        EXPECT_EQ(NamedItem::nameHash(name), hash) << name;
}

// Checks every invariant of the name index against the list order.
void expectIndexExact(const NamedCollection& collection) {
    // Collects every chained item so that, after the bucket walk, the chains can be shown to hold
    // exactly the listed items.
    std::set<const NamedItem*> chained;
    for (int bucket = 0; bucket < 256; ++bucket) {
        const NamedItem* previous = nullptr;
        for (auto* item = collection.bucketHead(bucket); item != nullptr;
             item = item->nextInChain()) {
            // Each back link must point to the item walked just before it, and the head's back
            // link to nullptr.
            ASSERT_EQ(item->previousInChain(), previous) << "bucket " << bucket;
            // Both the stored hash and a fresh hash of the current name must equal the bucket, so
            // a rename that left an item in its old chain fails here.
            ASSERT_EQ(item->hashCode(), bucket);
            ASSERT_EQ(NamedItem::nameHash(item->name()), bucket);
            ASSERT_TRUE(chained.insert(item).second) << "item chained twice";
            previous = item;
        }
    }
    // Equal counts, with every listed item chained, mean no item is missing from the chains and no
    // destroyed one is left in them.
    ASSERT_EQ(static_cast<int>(chained.size()), collection.count());
    for (int i = 0; i < collection.count(); ++i) {
        // Each item's index must equal its list position, so moves and removals must renumber the
        // items after them.
        ASSERT_EQ(collection.namedItem(i).index(), i);
        ASSERT_TRUE(chained.count(&collection.namedItem(i)));
    }
}

TEST(NameIndex, StaysExactThroughARandomMixOfOperations) {
    PictureCollection collection;
    std::vector<std::string> model; // names in list order
    // Fixed seed, so a failing step repeats on every run.
    std::mt19937 random(12345);
    // Includes the empty name that new items get, and names that differ only in case and so share
    // a bucket; chains then hold several items, and find must tell them apart.
    const std::vector<std::string> names = {"",     "a",  "ab",        "AB", "Ship",
                                            "ship", "x1", "Explosion", "b"};
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    for (int step = 0; step < 3000; ++step) {
        // With no items only an add is possible. Otherwise pick(5) gives 0 to 4, and both 3 and 4
        // destroy, so destroys are twice as likely as adds and the list stays short.
        const int op = model.empty() ? 0 : pick(5);
        if (op == 0) {
            collection.addItem();
            model.push_back("");
        } else if (op == 1) {
            const int i = pick(static_cast<int>(model.size()));
            const std::string name =
                names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))];
            collection.items(i).setName(name);
            model[static_cast<std::size_t>(i)] = name;
        } else if (op == 2) {
            const int from = pick(static_cast<int>(model.size()));
            // from and to may be equal, and that must leave the order unchanged.
            const int to = pick(static_cast<int>(model.size()));
            collection.items(from).setIndex(to);
            const std::string moving = model[static_cast<std::size_t>(from)];
            // The model moves the way setIndex does: remove, then insert so the item ends at
            // position to. Example: a, b, c moving 0 to 2 gives b, c, a.
            model.erase(model.begin() + from);
            model.insert(model.begin() + to, moving);
        } else {
            const int i = pick(static_cast<int>(model.size()));
            collection.destroyItem(collection.items(i));
            model.erase(model.begin() + i);
        }
        ASSERT_EQ(collection.count(), static_cast<int>(model.size()));
        for (int i = 0; i < collection.count(); ++i)
            ASSERT_EQ(collection.items(i).name(), model[static_cast<std::size_t>(i)]);
        expectIndexExact(collection);
        // Finding by name answers the first item in list order with that exact name.
        for (const std::string& name : names) {
            const auto first = std::find(model.begin(), model.end(), name);
            // find compares the exact text, so "AB" must not find "ab" though both hash alike.
            const NamedItem* found = collection.find(name);
            if (first == model.end())
                ASSERT_EQ(found, nullptr) << name;
            else
                ASSERT_TRUE(found != nullptr && found->index() == first - model.begin()) << name;
        }
    }
    // Clearing must empty every bucket, so no head is left pointing at a freed item.
    collection.clear();
    for (int bucket = 0; bucket < 256; ++bucket)
        EXPECT_EQ(collection.bucketHead(bucket), nullptr);
}

TEST(NameIndex, ChainHeadsFollowTheLastRenameOrCreation) {
    PictureCollection collection;
    auto& first = collection.addItem();
    // A new item's empty name hashes to 0, so the item heads bucket 0.
    EXPECT_EQ(collection.bucketHead(0), &first);
    EXPECT_EQ(first.hashCode(), 0);

    auto& lower = collection.addItem();
    auto& upper = collection.addItem();
    lower.setName("ab");
    upper.setName("AB");
    // "ab" and "AB" both hash to 226; the item renamed last heads the chain and links to the
    // earlier one.
    EXPECT_EQ(collection.bucketHead(226), &upper);
    EXPECT_EQ(upper.nextInChain(), &lower);

    lower.setName("ab"); // same text: stays behind
    EXPECT_EQ(collection.bucketHead(226), &upper);
    lower.setName("Ab"); // differs in case only: same chain, now its head
    EXPECT_EQ(collection.bucketHead(226), &lower);

    // Destroying the head makes the next item the head, with no back link.
    collection.destroyItem(lower);
    EXPECT_EQ(collection.bucketHead(226), &upper);
    EXPECT_EQ(upper.previousInChain(), nullptr);
    collection.destroyItem(upper);
    EXPECT_EQ(collection.bucketHead(226), nullptr);
    // Destroying later items leaves the earlier item's index as it was.
    EXPECT_EQ(first.index(), 0);
}

TEST(NameIndex, MoveOutsideTheListFailsAndChangesNothing) {
    PictureCollection collection;
    for (const char* name : {"a", "b", "c"})
        collection.addItem().setName(name);
    try {
        // With three items the valid positions are 0 to 2, so 3 must throw, with the index in the
        // message.
        collection.items(0).setIndex(3);
        FAIL() << "no error";
    } catch (const EListError& error) {
        EXPECT_EQ(error.message(), "List index out of bounds (3)");
    }
    EXPECT_THROW(collection.item(-1), EListError);
    // A valid move of the last item to the front gives c, a, b.
    collection.items(2).setIndex(0);
    EXPECT_EQ(collection.items(0).name(), "c");
    EXPECT_EQ(collection.items(2).name(), "b");
    expectIndexExact(collection);
}

TEST(PictureItem, StartsWithItsInitialValues) {
    PictureCollection collection;
    const auto& item = collection.addItem();
    EXPECT_EQ(item.name(), "");
    // With no name set, the display name falls back to the class name.
    EXPECT_EQ(item.displayName(), "TPictureCollectionItem");
    EXPECT_EQ(item.settings().patternHeight, 0);
    EXPECT_EQ(item.settings().patternWidth, 0);
    EXPECT_EQ(item.settings().skipHeight, 0);
    EXPECT_EQ(item.settings().skipWidth, 0);
    EXPECT_FALSE(item.settings().systemMemory);
    EXPECT_TRUE(item.settings().transparent);
    EXPECT_EQ(item.settings().transparentColor, 0);
    EXPECT_EQ(item.picture().graphic(), nullptr);
    // A fresh collection's colour table equals a value-initialised RgbTable.
    EXPECT_EQ(collection.colorTable(), RgbTable{});
}

TEST(PictureItem, CopiesSettingsButKeepsItsName) {
    PictureCollection collection;
    auto& source = collection.addItem();
    source.setName("source");
    // set takes a pointer to a settings member, so every field is set through one method.
    source.set(&PictureSettings::patternHeight, 16);
    source.set(&PictureSettings::patternWidth, -3);
    source.set(&PictureSettings::skipHeight, 2);
    source.set(&PictureSettings::skipWidth, 1);
    source.set(&PictureSettings::systemMemory, true);
    source.set(&PictureSettings::transparent, false);
    source.set(&PictureSettings::transparentColor, 0x00FF00FF);
    auto& target = collection.addItem();
    target.setName("target");
    // assign copies all seven settings and leaves the target's name as it was.
    target.assign(&source);
    EXPECT_EQ(target.name(), "target");
    EXPECT_EQ(target.settings().patternHeight, 16);
    EXPECT_EQ(target.settings().patternWidth, -3);
    EXPECT_EQ(target.settings().skipHeight, 2);
    EXPECT_EQ(target.settings().skipWidth, 1);
    EXPECT_TRUE(target.settings().systemMemory);
    EXPECT_FALSE(target.settings().transparent);
    EXPECT_EQ(target.settings().transparentColor, 0x00FF00FF);

    ImageList list;
    // Copying the items into a list keeps their settings but not their names, so the first copy
    // has an empty name; the copied collection's owner becomes the list.
    list.setItems(collection);
    ASSERT_EQ(list.items().count(), 2);
    EXPECT_EQ(list.items().items(0).name(), "");
    EXPECT_EQ(list.items().items(0).settings().patternHeight, 16);
    EXPECT_EQ(list.items().owner(), &list);
}

TEST(PictureItem, CopyFromAnythingElseFails) {
    PictureCollection collection;
    auto& item = collection.addItem();
    Picture picture;
    // Only a picture item can be assigned: nil and other Persistent kinds throw EConvertError,
    // naming the source class, or nil, and the target class.
    const std::vector<std::pair<const Persistent*, std::string>> cases = {
        {nullptr, "Cannot assign a nil to a TPictureCollectionItem"},
        {&picture, "Cannot assign a TPicture to a TPictureCollectionItem"},
    };
    for (const auto& [source, message] : cases) {
        try {
            item.assign(source);
            ADD_FAILURE() << "no error for " << message;
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

} // namespace
} // namespace pixmend
