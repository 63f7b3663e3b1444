/*
 * Exercises text entry from the bare buffer up to the controls built on it: caret movement and
 * UTF-8 repair first, then focus, typing, marked text, selection, clipboard and search through
 * simulated keys and touches. The fixture puts one text field under the root view, and input sent
 * through the host or the key helpers reaches whichever control holds the keyboard focus. Small
 * spy delegates record the callbacks, so a test can compare their order or number with what the
 * user did. Focus and the general pasteboard are shared beyond a single control, which is why
 * tests set them up explicitly.
 */
#include "ControlsTestSupport.h"

#include "platform/ui/controls/Clipboard.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/controls/TextBuffer.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/TextView.h"

using namespace ui;

namespace {

TEST(TextBufferTest, EditsStayOnCharacterBoundaries) {
    TextBuffer b;
    // The caret stands at the end after setText, at byte 8, so the first step left over the
    // one-byte b gives 7 and the next one jumps the four bytes of the emoji to 3.
    b.setText("aä👋b");
    // Bytes: a(1) ä(2) 👋(4) b(1).
    b.moveLeft(false);
    EXPECT_EQ(b.caret(), 7u);
    b.moveLeft(false);
    EXPECT_EQ(b.caret(), 3u);
    // Backspace takes both bytes of ä, which leaves the caret at 1, right before the emoji.
    EXPECT_TRUE(b.deleteBackward());
    EXPECT_EQ(b.text(), "a👋b");
    // Passing true extends the selection instead of just moving the caret, so the insert below
    // replaces the emoji rather than adding to it.
    b.moveRight(true);
    EXPECT_EQ(b.selectedText(), "👋");
    b.insert("ö");
    EXPECT_EQ(b.text(), "aöb");
    b.setCaret(2); // inside ö: snaps back to its start
    EXPECT_EQ(b.caret(), 1u);
    // With the caret snapped to 1, a forward delete removes both bytes of ö; removing only one
    // would leave broken UTF-8 behind.
    EXPECT_TRUE(b.deleteForward());
    EXPECT_EQ(b.text(), "ab");
    b.moveToStart(false);
    // At the start there is nothing to the left, and the false result tells the caller that the
    // text did not change.
    EXPECT_FALSE(b.deleteBackward());
}

TEST(TextBufferTest, BrokenUtf8IsRepairedNotKept) {
    // Bad bytes turn into U+FFFD, the bytes EF BF BD. A cut but otherwise valid start gives one
    // replacement, while the overlong form and the surrogate give one per byte, two and three. The
    // literals are split before "b" because a hex escape would swallow it as another digit, and
    // the NUL case passes its length because a plain C string would end at the zero.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ok", "ok"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},                     // stray byte
        {"\xC3", "\xEF\xBF\xBD"},                                // cut sequence
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // overlong '/'
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},           // NUL
    };
    for (auto& c : cases)
        EXPECT_EQ(TextBuffer::sanitize(c.in), c.out);
}

class TextInputTest : public qmtest::ControlsTest {
protected:
    // The base class goes first because the field is added to its root. Clearing the provider
    // matters because the pasteboard outlives a single test, and one left installed would answer
    // the next test's copy and paste.
    void SetUp() override {
        ControlsTest::SetUp();
        field = std::make_shared<TextField>(Rect{20, 20, 300, 34});
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        field->setPlaceholder("Title");
        root->addSubview(field);
        Clipboard::generalPasteboard().setProvider({}, {});
    }
    std::shared_ptr<TextField> field;
};

// Records what a field's delegate hears.
struct FieldSpy : TextFieldDelegate {
    std::vector<std::string> log;
    // The answer given to textFieldShouldEndEditing; set to false, it makes the field refuse to
    // give up the focus unless it is forced.
    bool allowEnd = true;
    bool resignOnReturn = false;
    // The comma operator logs the call first and then yields the answer, so a refused request
    // still shows up in the log.
    bool textFieldShouldBeginEditing(TextField&) override { return log.push_back("shouldBegin"), true; }
    void textFieldDidBeginEditing(TextField&) override { log.push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override { return log.push_back("shouldEnd"), allowEnd; }
    void textFieldDidEndEditing(TextField&) override { log.push_back("didEnd"); }
    bool textFieldShouldReturn(TextField& f) override {
        log.push_back("return");
        // Resigning from inside the callback checks that the field copes with losing the focus
        // while it is still handling the key.
        if (resignOnReturn)
            f.resignFirstResponder();
        return true;
    }
};

TEST_F(TextInputTest, TypingReachesOnlyTheFocusedFieldInUtf8) {
    // Nothing holds the focus yet, so these characters must be dropped and not kept for the field
    // that is focused next.
    type("ignored");
    EXPECT_EQ(field->text(), "");
    // The field covers y 20 to 54 in the window, so 37 is its vertical middle.
    host->tap({100, 37});
    ASSERT_TRUE(field->isFirstResponder());
    type("Grüße ");
    type("👋");
    type("日本");
    EXPECT_EQ(field->text(), "Grüße 👋日本");
    // One Backspace removes 本 as a whole, all three of its bytes.
    EXPECT_TRUE(key("Backspace"));
    EXPECT_EQ(field->text(), "Grüße 👋日");
    // Two steps left pass 日 and the emoji, so X lands between the space and the emoji. The caret
    // then stays behind X, which is where the text with the line break goes in.
    key("Left");
    key("Left");
    type("X");
    EXPECT_EQ(field->text(), "Grüße X👋日");
    type("line\nbreak");
    EXPECT_EQ(field->text(), "Grüße Xline break👋日") << "a single-line field turns line breaks into spaces";
    screenshot("textfield_focused");
}

TEST_F(TextInputTest, InputMethodTextIsMarkedUntilCommitted) {
    field->becomeFirstResponder();
    type("a");
    // Marked text is held apart from text() until it is committed, so readers of the field do not
    // see half-finished input.
    field->setMarkedText("にほ");
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(field->markedText(), "にほ");
    // Committed text takes the place of the marked text instead of following it, so にほ disappears
    // from the field.
    type("日本"); // the input method commits
    EXPECT_EQ(field->text(), "a日本");
    EXPECT_EQ(field->markedText(), "");
    field->setMarkedText("ご");
    field->resignFirstResponder();
    EXPECT_EQ(field->text(), "a日本") << "uncommitted text goes with the focus";
}

TEST_F(TextInputTest, FocusMovesBetweenFieldsWithDelegateCallsInOrder) {
    auto spy = std::make_shared<FieldSpy>();
    field->setDelegate(spy);
    auto other = std::make_shared<TextField>(Rect{20, 80, 300, 34});
    root->addSubview(other);

    EXPECT_TRUE(field->becomeFirstResponder());
    // Taking the focus makes the other field ask the current holder to let go, which is where
    // shouldEnd and didEnd in the log come from.
    EXPECT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(spy->log, (std::vector<std::string>{"shouldBegin", "didBegin", "shouldEnd", "didEnd"}));

    spy->log.clear();
    field->becomeFirstResponder();
    spy->allowEnd = false;
    EXPECT_FALSE(other->becomeFirstResponder()) << "the holder's delegate keeps the focus";
    EXPECT_TRUE(field->isFirstResponder());
    // Without force the delegate's refusal stands; with true, two lines on, the focus is dropped
    // although allowEnd is still false.
    EXPECT_FALSE(endEditing(root, false));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(endEditing(root, true));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(KeyboardFocus::current(), nullptr);
}

TEST_F(TextInputTest, ReturnAsksTheDelegateWhichMayResign) {
    auto spy = std::make_shared<FieldSpy>();
    field->setDelegate(spy);
    int primary = 0;
    // The primary action is counted apart from the delegate call, because it has to fire even when
    // the delegate resigns the focus during the same key press.
    field->addTarget([&](Control&) { ++primary; }, ControlEventPrimaryActionTriggered);
    field->becomeFirstResponder();
    key("Return");
    EXPECT_TRUE(field->isFirstResponder());
    spy->resignOnReturn = true;
    key("Return");
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(std::count(spy->log.begin(), spy->log.end(), "return"), 2);
    EXPECT_EQ(primary, 2);
    EXPECT_FALSE(key("Return")) << "no focus: the key is not taken";
}

TEST_F(TextInputTest, SentenceCapitalisationCapitalisesTypedSentenceStarts) {
    field->setAutocapitalizationType(TextAutocapitalizationType::Sentences);
    field->becomeFirstResponder();
    // Characters are typed one at a time because the decision depends on the text before the
    // caret. h starts the text and t follows ". ", so both become capitals; x directly follows
    // "!", é follows only spaces after a letter, and u follows "3 ", so those stay small.
    for (const char* typed : {"h", "i", ".", " ", "t", "o", "!", "x", " ", " ", "é", "3", " ", "u"})
        type(typed);
    EXPECT_EQ(field->text(), "Hi. To!x  é3 u") << "after '!' without a space there is no new sentence";

    // Emptying the field puts the caret back at a sentence start, where h would become H if the
    // setting were still Sentences.
    field->setText("");
    field->setAutocapitalizationType(TextAutocapitalizationType::None);
    type("h");
    EXPECT_EQ(field->text(), "h");
}

TEST_F(TextInputTest, SelectionCopyCutAndPasteGoThroughTheClipboard) {
    field->becomeFirstResponder();
    type("one two");
    // The second argument of key extends the selection, the third is the command modifier used for
    // the shortcuts below. Three steps from the end cover "two".
    key("Left", true);
    key("Left", true);
    key("Left", true);
    EXPECT_EQ(field->selectedText(), "two");
    key("C", false, true);
    EXPECT_EQ(Clipboard::generalPasteboard().string(), "two");
    // Home drops the selection and goes to offset 0, so the paste goes in front of "one two" and
    // does not replace the selected word.
    key("Home");
    key("V", false, true);
    EXPECT_EQ(field->text(), "twoone two");
    key("A", false, true);
    key("X", false, true);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(Clipboard::generalPasteboard().string(), "twoone two");

    // A desktop clipboard installed by the window backend takes over.
    std::string desktop = "from the desktop";
    // The first function supplies the text for a paste, the second receives what is copied. Both
    // refer to the local string, so they must be removed before this test returns.
    Clipboard::generalPasteboard().setProvider([&] { return std::optional<std::string>(desktop); },
                                               [&](const std::string& s) { desktop = s; });
    key("V", false, true);
    EXPECT_EQ(field->text(), "from the desktop");
    key("A", false, true);
    key("C", false, true);
    EXPECT_EQ(desktop, "from the desktop");
    Clipboard::generalPasteboard().setProvider({}, {});
}

TEST_F(TextInputTest, TapsPlaceTheCaretAndDragsSelect) {
    field->setText("abcdefghij");
    field->becomeFirstResponder();
    // Positions depend on the laid-out text, so layout has to run before the caret is measured.
    layout();
    Rect caretAtEnd = field->caretRect();
    EXPECT_GT(caretAtEnd.x(), 40);
    // A tap at the very left puts the caret at the start, at the right at the end.
    host->tap({field->frame().x() + 9, 37});
    EXPECT_EQ(field->caretOffset(), 0u);
    host->tap({field->frame().maxX() - 10, 37});
    EXPECT_EQ(field->caretOffset(), 10u);
    // offsetForPoint takes coordinates inside the field, so 17 is half its height, where the taps
    // use 37 in the window. The bounds are loose because glyph widths depend on the font.
    size_t middle = field->offsetForPoint({field->caretRect().x() / 2 + 4, 17});
    EXPECT_GT(middle, 2u);
    EXPECT_LT(middle, 8u);

    // The touches returned here must be passed on to the move and the release, so that all three
    // belong to one drag. It runs from before the first letter to past the last and therefore
    // selects all ten.
    auto touches = host->touchDown({{field->frame().x() + 9, 37}});
    host->touchMove(touches, {{field->frame().maxX() - 10, 37}});
    host->touchUp(touches);
    EXPECT_EQ(field->selectedText(), "abcdefghij");
}

struct ViewSpy : TextViewDelegate {
    int changes = 0;
    void textViewDidChange(TextView&) override { ++changes; }
};

TEST_F(TextInputTest, TextViewTakesLineBreaksAndMovesBetweenLines) {
    auto notes = std::make_shared<TextView>(Rect{20, 100, 300, 120});
    auto spy = std::make_shared<ViewSpy>();
    notes->setDelegate(spy);
    root->addSubview(notes);
    host->tap({100, 150});
    ASSERT_TRUE(notes->isFirstResponder());
    EXPECT_FALSE(field->isFirstResponder());
    type("first");
    key("Return");
    type("second line");
    EXPECT_EQ(notes->text(), "first\nsecond line");
    // One change is reported per edit, not per character: two type calls and one Return make
    // three.
    EXPECT_EQ(spy->changes, 3);
    key("Up");
    // The first line spans offsets 0 to 5. Only the upper bound is checked, because the column
    // reached depends on glyph widths.
    EXPECT_LE(notes->caretOffset(), 5u) << "up from the second line lands in the first";
    key("End");
    EXPECT_EQ(notes->caretOffset(), 5u);
    key("Down");
    key("Home");
    // The line break itself is byte 5, so End on the first line stops before it at 5 and Home on
    // the second line gives 6.
    EXPECT_EQ(notes->caretOffset(), 6u);
    // A long text wraps rather than growing sideways.
    notes->setText(std::string(400, 'w').insert(200, " "));
    EXPECT_GT(notes->contentHeight(), 60);
    screenshot("textview");
}

struct SearchSpy : SearchBarDelegate {
    std::vector<std::string> texts;
    int searches = 0;
    void textDidChange(SearchBar&, const std::string& text) override { texts.push_back(text); }
    void searchBarSearchButtonClicked(SearchBar&) override { ++searches; }
};

TEST_F(TextInputTest, SearchBarReportsEveryChangeByTheUser) {
    auto bar = std::make_shared<SearchBar>(Rect{0, 300, 400, SearchBar::DefaultHeight});
    auto spy = std::make_shared<SearchSpy>();
    bar->setDelegate(spy);
    root->addSubview(bar);
    // Text set by the program is not reported, which keeps a delegate that writes back into the
    // bar from calling itself.
    bar->setText("from code");
    EXPECT_TRUE(spy->texts.empty());
    bar->setText("");
    ASSERT_TRUE(bar->becomeFirstResponder());
    type("Ki");
    type("ck");
    key("Backspace");
    key("Return");
    // Each entry holds the whole text after an edit, not the part added. Clearing the bar from
    // code left no entry, and Return counts as a search without being a text change.
    EXPECT_EQ(spy->texts, (std::vector<std::string>{"Ki", "Kick", "Kic"}));
    EXPECT_EQ(spy->searches, 1);
    EXPECT_TRUE(bar->isFirstResponder());
    screenshot("searchbar");
}

} // namespace
