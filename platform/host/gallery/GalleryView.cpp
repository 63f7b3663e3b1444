/*
 * Builds a fixed demo screen of plain views: text, images, layout by visual formats, and gestures.
 * buildGallery paints the root, then adds three cards one after another; makeCard attaches each to
 * the root and hands it back to be filled. Three small View subclasses do their own drawing and
 * hold only what they draw from. Frames are written for a root of about 1024 by 700 points and do
 * not follow its size. After building, activity comes from the recognisers' closures, which share
 * the status label returned to the caller.
 */
#include "platform/host/gallery/GalleryView.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayoutConstraint.h"

#include <cmath>
#include <numbers>
#include <sstream>

namespace gallery {

using foundation::Color;
using namespace ui;

namespace {

// A small circle of a colour, as a day box puts before each entry.
class Marker : public View {
public:
    // The clear background leaves only the circle visible, so ruled lines behind the marker show
    // around it.
    explicit Marker(Color c) : m_color(c) { setBackgroundColor(Color::clear()); }
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        // Centre and radius both come from the width alone, so the view is meant to be square.
        // Flooring keeps the centre on a whole point, and the radius is one less so that the
        // outline stays inside the bounds: a width of 6 gives centre (3, 3) and radius 2.
        double a = std::floor(bounds().width() * 0.5);
        auto path = BezierPath::bezierPathWithArcCenter({a, a}, a - 1, 0, 2 * std::numbers::pi, true);
        path.setLineWidth(0.5);
        RGBAish(ctx);
        ctx.fillAndStrokePath(path);
    }
    void setColor(Color c) {
        m_color = c;
        setNeedsDisplay();
    }

private:
    // Sets both context colours from the one entry colour: a lighter fill and a darker outline. It
    // must run before the path is painted. Each channel is clamped to 0..1; (217, 83, 79) fills as
    // (255, 123, 119), with red capped, and strokes as (137, 3, 0), with blue stopped at zero.
    void RGBAish(GraphicsContext& ctx) {
        auto c = m_color.resolved();
        ctx.setFillColor(Color(std::min(1.0, c.r + 40 / 255.0), std::min(1.0, c.g + 40 / 255.0),
                               std::min(1.0, c.b + 40 / 255.0), c.a));
        ctx.setStrokeColor(Color(std::max(0.0, c.r - 80 / 255.0), std::max(0.0, c.g - 80 / 255.0),
                                 std::max(0.0, c.b - 80 / 255.0), c.a));
    }
    Color m_color;
};

// A ruled box like a diary day: lines one line height apart.
class RuledBox : public View {
public:
    explicit RuledBox(Font font) : m_font(font) {}
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        // Rounds the line height up to the next half point, so 13.2 becomes 13.5. The cast to
        // float drops tiny double noise first; otherwise a doubled height a hair over 27 would
        // round up to 28. addTextCard repeats this formula for its entries, and the two must stay
        // equal for text and rules to line up.
        double h = std::ceil(float(m_font.lineHeight() * 2)) / 2;
        // Truncation keeps only whole rows: a height of 130 with rows of 13.5 gives 9 lines. A box
        // lower than one row draws none.
        int count = int(bounds().height() / h);
        ctx.setLineWidth(0.5);
        ctx.setStrokeColor(Color::fromRGBA(120, 150, 200, 1));
        for (int i = 0; i < count; ++i) {
            // Each rule sits at the bottom edge of its row, shifted by the font's descender, so
            // its place follows the font as well as the row height. The inset of 20 at either side
            // equals the L and R margins of the entries in addTextCard.
            double y = (i + 1) * h + m_font.descender();
            ctx.strokeLine({20, y}, {std::floor(bounds().width()) - 20, y});
        }
    }

private:
    Font m_font;
};

// One item of a colour picker: a ring with a filled disc.
class Swatch : public View {
public:
    explicit Swatch(Color c) : m_color(c) {}
    void drawRect(GraphicsContext& ctx, const Rect&) override {
        // The smaller side sets the radius, so the ring stays round in a wide view. In the
        // gallery's picker, 44 points high, r is 22 and the ring's radius 21.
        double r = std::min(bounds().width(), bounds().height()) / 2;
        Point c{bounds().width() / 2, bounds().height() / 2};
        auto ring = BezierPath::bezierPathWithArcCenter(c, r - 1, 0, 2 * std::numbers::pi, true);
        ring.setLineWidth(1);
        ctx.setStrokeColor(Color::grey());
        ctx.strokePath(ring);
        ctx.setFillColor(m_color);
        // Unpicked, the disc has the ring's own radius and is painted over the inner half of its
        // stroke. Picked, it shrinks by 3 points, from 21 to 18 for a 44-point swatch, which opens
        // the gap that marks the choice.
        ctx.fillPath(BezierPath::bezierPathWithArcCenter(c, r - (m_picked ? 4 : 1), 0, 2 * std::numbers::pi, true));
    }
    void setPicked(bool picked) {
        // The flag is only read while drawing, so a redraw has to be requested here for the change
        // to show.
        m_picked = picked;
        setNeedsDisplay();
    }

private:
    Color m_color;
    bool m_picked = false;
};

std::shared_ptr<Label> makeLabel(const std::string& text, Font font, int lines = 1) {
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(font);
    label->setNumberOfLines(lines);
    label->setTextColor(Color::fromRGBA(40, 40, 40, 1));
    return label;
}

// Attaches the card to the root before returning it, so callers only add their content. Their
// frames are relative to the card, and the heading covers y 8 to 26, which is why card content
// starts at 34 or lower.
std::shared_ptr<View> makeCard(const std::shared_ptr<View>& root, const Rect& frame, const std::string& title) {
    auto card = std::make_shared<View>(frame);
    card->setBackgroundColor(Color::fromRGBA(255, 253, 247, 1));
    root->addSubview(card);
    auto heading = makeLabel(title, Font::boldSystemFontOfSize(13));
    heading->setFrame({12, 8, frame.width() - 24, 18});
    heading->setTextColor(Color::fromRGBA(138, 90, 43, 1));
    card->addSubview(heading);
    return card;
}

void addTextCard(const std::shared_ptr<View>& root) {
    auto card = makeCard(root, {20, 60, 470, 300}, "Labels");
    const std::string story = "Dear diary, the week begins with a long walk along the canal, a visit to the "
                              "market for apples and bread, and an evening of letters to old friends abroad.";
    // The same story is shown twice to compare line limits: here 0 asks for as many lines as it
    // needs, while the next label stops at two.
    auto wrap = makeLabel(story, Font::systemFontOfSize(13), 0);
    wrap->setFrame({12, 34, 210, 120});
    wrap->setBackgroundColor(Color::fromRGBA(240, 236, 226, 1));
    card->addSubview(wrap);
    auto clipped = makeLabel(story, Font::systemFontOfSize(13), 2);
    clipped->setFrame({240, 34, 218, 40});
    clipped->setBackgroundColor(Color::fromRGBA(240, 236, 226, 1));
    card->addSubview(clipped);
    auto centred = makeLabel("Centred, one line, cut at the end of a rather long sentence", Font::systemFontOfSize(12));
    centred->setTextAlignment(TextAlignment::Center);
    centred->setFrame({240, 84, 218, 20});
    card->addSubview(centred);

    AttributedString text("9:00 Standup  ");
    // Ranges are start and length, so {0, 4} covers just "9:00" and leaves the rest of the string
    // with the label's own font and colour.
    text.addAttribute(AttributeName::Font, Font::boldSystemFontOfSize(14), {0, 4});
    text.addAttribute(AttributeName::ForegroundColor, Color::fromRGBA(58, 123, 213, 1), {0, 4});
    AttributedString done("Buy stamps");
    done.addAttribute(AttributeName::StrikethroughStyle, UnderlineStyle::Thick, {0, done.length()});
    done.addAttribute(AttributeName::ForegroundColor, Color::grey(), {0, done.length()});
    text.appendAttributedString(done);
    // The attributes passed along apply to the appended piece only, so the highlight does not
    // reach back over the text before it.
    text.appendString("  highlighted", {{AttributeName::BackgroundColor, Color::fromRGBA(255, 230, 120, 1)}});
    auto attributed = std::make_shared<Label>();
    attributed->setFont(Font::systemFontOfSize(14));
    attributed->setAttributedText(text);
    attributed->setNumberOfLines(0);
    attributed->setFrame({240, 112, 218, 42});
    card->addSubview(attributed);

    // Entries stacked by the day box's visual formats over ruled lines.
    Font entryFont = Font::systemFontOfSize(11);
    auto box = std::make_shared<RuledBox>(entryFont);
    box->setFrame({0, 164, 470, 130});
    card->addSubview(box);
    const double h = std::ceil(float(entryFont.lineHeight() * 2)) / 2;
    // mh is the marker's side, ms the gap between marker and text, L and R the side margins, and n
    // the line limit of an entry. The marker must fit into the left margin, so L has to stay at
    // least mh + ms.
    const int mh = 6, ms = 2, L = 20, R = 20, n = 2;
    // Centres the marker on the first text line rather than on the whole entry. With a row of 13.5
    // points, (13.5 - 6) / 2 is 3.75, cut to 3 because the offset is written into the format as an
    // integer.
    const int o = int((h - mh) * 0.5);
    std::shared_ptr<Label> previous;
    const std::vector<std::pair<std::string, Color>> entries = {
        {"8:30 AM Swim", Color::fromRGBA(58, 123, 213, 1)},
        {"10:00 AM Planning meeting about the spring catalogue, the printer's quotes and the new paper samples",
         Color::fromRGBA(217, 83, 79, 1)},
        {"1:00 PM Lunch with Ada", Color::fromRGBA(67, 160, 71, 1)},
        {"6:00 PM Choir", Color::fromRGBA(255, 167, 38, 1)},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        auto label = makeLabel(entries[i].first, entryFont, n);
        // Position and size come from the constraints below; constraints made from the
        // autoresizing mask would compete with them.
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        label->setContentHuggingPriority(1000, LayoutConstraintAxis::Vertical);
        label->setContentCompressionResistancePriority(1000, LayoutConstraintAxis::Vertical);
        // A wrapping label needs a width before it can tell its height. This is 470 - 20 - 20 =
        // 430, the width the horizontal format gives it, so the measured line breaks match the
        // shown ones.
        label->setPreferredMaxLayoutWidth(470 - L - R);
        box->addSubview(label);
        auto marker = std::make_shared<Marker>(entries[i].second);
        marker->setTranslatesAutoresizingMaskIntoConstraints(false);
        box->addSubview(marker);
        ViewsDictionary views{{"colorMarker", marker}, {"eventLabel", label}};
        std::ostringstream hf, own;
        // Asks for the height of n rows at priority 300 only, well below the hugging and
        // compression priorities of 1000, so a short entry may keep the height of its single line.
        // The integer cast loses nothing here: h is a multiple of one half and n is 2.
        own << "V:[eventLabel(" << int(h * n) << "@300)]";
        label->addConstraints(LayoutConstraint::constraintsWithVisualFormat(own.str(), 0, {}, views));
        // With the values above this reads H:|-(12)-[colorMarker(6)]-(2)-[eventLabel]-(20)-|, so
        // the marker spans 12 to 18 and the text begins at 20, where the rules begin too.
        hf << "H:|-(" << (L - mh - ms) << ")-[colorMarker(" << mh << ")]-(" << ms << ")-[eventLabel]-(" << R << ")-|";
        box->addConstraints(LayoutConstraint::constraintsWithVisualFormat(hf.str(), 0, {}, views));
        std::ostringstream mf;
        // The first entry hangs from the top of the box. Later ones hang from the bottom of the
        // entry before, with no gap, so an entry that takes two lines pushes all that follow down.
        // Nothing ties the last one to the bottom.
        if (!previous) {
            box->addConstraints(LayoutConstraint::constraintsWithVisualFormat("V:|[eventLabel]", 0, {}, views));
            mf << "V:|-(" << o << ")-[colorMarker(" << mh << ")]";
        } else {
            // The name has to be in the dictionary before the formats that mention it are parsed.
            views["previousLabel"] = previous;
            box->addConstraints(
                LayoutConstraint::constraintsWithVisualFormat("V:[previousLabel][eventLabel]", 0, {}, views));
            mf << "V:[previousLabel]-(" << o << ")-[colorMarker(" << mh << ")]";
        }
        box->addConstraints(LayoutConstraint::constraintsWithVisualFormat(mf.str(), 0, {}, views));
        // The next turn chains to this label, so it must be replaced only after this entry's
        // formats are built.
        previous = label;
    }
}

void addImageCard(const std::shared_ptr<View>& root) {
    auto card = makeCard(root, {510, 60, 494, 300}, "Images and content modes");
    auto landscape = Image::imageNamed("gallery landscape");
    auto photo = Image::imageNamed("gallery landscape photo.jpg");
    auto badge = Image::imageNamed("gallery badge");
    struct Item {
        const char* name;
        ContentMode mode;
        std::shared_ptr<Image> image;
    };
    const std::vector<Item> items = {
        {"scale to fill", ContentMode::ScaleToFill, landscape}, {"aspect fit", ContentMode::ScaleAspectFit, landscape},
        {"aspect fill", ContentMode::ScaleAspectFill, photo},   {"center", ContentMode::Center, badge},
        {"bottom left", ContentMode::BottomLeft, badge},        {"missing name", ContentMode::Center,
                                                                  Image::imageNamed("no such image")},
    };
    for (size_t i = 0; i < items.size(); ++i) {
        // Three columns, filled row by row. The step of 158 is the view's 146 plus a gap of 12;
        // item 4, for instance, lands in column 1 of row 1, at x 170 and y 144.
        double x = 12 + double(i % 3) * 158, y = 34 + double(i / 3) * 110;
        auto view = std::make_shared<ImageView>();
        view->setImage(items[i].image);
        view->setContentMode(items[i].mode);
        // Modes that keep the image's own size, or fill past the frame, would otherwise paint over
        // the neighbours and captions.
        view->setClipsToBounds(true);
        view->setBackgroundColor(Color::fromRGBA(226, 232, 240, 1));
        view->setFrame({x, y, 146, 70});
        card->addSubview(view);
        auto caption = makeLabel(items[i].name, Font::systemFontOfSize(11));
        caption->setTextAlignment(TextAlignment::Center);
        // The caption starts 4 points under the 70-point image view and belongs to the same
        // 110-point row step.
        caption->setFrame({x, y + 74, 146, 16});
        card->addSubview(caption);
    }
    auto pattern = std::make_shared<View>(Rect{12, 254, 470, 36});
    pattern->setBackgroundColor(colorWithPatternImage(Image::imageNamed("gallery paper")));
    card->addSubview(pattern);
    // Added to the card after the pattern view and overlapping it, so that the text lies on top of
    // the tiles.
    auto patternCaption = makeLabel("pattern colour tiling an image", Font::systemFontOfSize(11));
    patternCaption->setFrame({20, 262, 300, 20});
    card->addSubview(patternCaption);
}

std::shared_ptr<Label> addGestureCard(const std::shared_ptr<View>& root) {
    auto card = makeCard(root, {20, 380, 984, 300}, "Visual formats and gestures");
    // Six equal swatches edge to edge with 5-point gaps, as the colour picker builds them.
    auto picker = std::make_shared<View>(Rect{12, 34, 400, 44});
    card->addSubview(picker);
    const std::vector<Color> colors = {Color::fromRGBA(217, 83, 79, 1),  Color::fromRGBA(255, 167, 38, 1),
                                       Color::fromRGBA(253, 216, 53, 1), Color::fromRGBA(67, 160, 71, 1),
                                       Color::fromRGBA(58, 123, 213, 1), Color::fromRGBA(142, 68, 173, 1)};
    ViewsDictionary views;
    // The loop extends this one format so that a single chain fixes all the widths: each swatch
    // equals the one before, and both ends touch the picker. In 400 points, five gaps of 5 leave
    // 375, or 62.5 for each of the six.
    std::string format = "H:|-0-[colorPickerItem0]";
    std::vector<std::shared_ptr<Swatch>> swatches;
    for (size_t i = 0; i < colors.size(); ++i) {
        auto swatch = std::make_shared<Swatch>(colors[i]);
        swatch->setTranslatesAutoresizingMaskIntoConstraints(false);
        picker->addSubview(swatch);
        std::string name = "colorPickerItem" + std::to_string(i);
        views[name] = swatch;
        picker->addConstraints(
            LayoutConstraint::constraintsWithVisualFormat("V:|-(0)-[item]-(0)-|", 0, {}, {{"item", swatch}}));
        // Item 0 is already in the opening string; it is the one the widths of the others lead
        // back to.
        if (i > 0)
            format += "-5-[" + name + "(==colorPickerItem" + std::to_string(i - 1) + ")]";
        swatches.push_back(swatch);
    }
    format += "-0-|";
    // Parsed only now, because the format names every swatch and the dictionary is complete only
    // after the loop.
    picker->addConstraints(LayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views));
    swatches[0]->setPicked(true);

    auto status = makeLabel("Tap a colour, long-press the note, drag the card.", Font::systemFontOfSize(13), 0);
    status->setFrame({430, 40, 540, 36});
    card->addSubview(status);

    for (size_t i = 0; i < swatches.size(); ++i) {
        // Each closure keeps its own copy of the swatch list and of its index, since both locals
        // are gone by the time a tap arrives. Going through the whole list leaves exactly one
        // swatch picked. The text counts from one, so index 2 reports colour 3.
        auto tap = std::make_shared<TapGestureRecognizer>([swatches, i, status](GestureRecognizer&) {
            for (size_t k = 0; k < swatches.size(); ++k)
                swatches[k]->setPicked(k == i);
            status->setText("Picked colour " + std::to_string(i + 1));
        });
        swatches[i]->addGestureRecognizer(tap);
    }

    auto note = std::make_shared<View>(Rect{12, 100, 200, 120});
    note->setBackgroundColor(Color::fromRGBA(255, 241, 168, 1));
    auto noteLabel = makeLabel("Long-press me", Font::systemFontOfSize(13), 0);
    noteLabel->setTextAlignment(TextAlignment::Center);
    noteLabel->setFrame({10, 40, 180, 40});
    note->addSubview(noteLabel);
    card->addSubview(note);
    // The handler is called for several states of one press, so it acts on the state: the note
    // turns orange at Began and goes back to its first yellow at Ended.
    auto press = std::make_shared<LongPressGestureRecognizer>([status, note](GestureRecognizer& g) {
        if (g.state() == GestureRecognizerState::Began) {
            status->setText("Long press began");
            View::animateWithDuration(0.25, [note] { note->setBackgroundColor(Color::fromRGBA(255, 204, 128, 1)); });
        } else if (g.state() == GestureRecognizerState::Ended) {
            status->setText("Long press ended");
            View::animateWithDuration(0.25, [note] { note->setBackgroundColor(Color::fromRGBA(255, 241, 168, 1)); });
        }
    });
    note->addGestureRecognizer(press);

    auto draggable = std::make_shared<View>(Rect{250, 100, 160, 120});
    draggable->setBackgroundColor(Color::fromRGBA(58, 123, 213, 1));
    auto dragLabel = makeLabel("Drag me (1, 2 or 3 fingers)", Font::boldSystemFontOfSize(13), 0);
    dragLabel->setTextColor(Color::white());
    dragLabel->setTextAlignment(TextAlignment::Center);
    dragLabel->setFrame({10, 36, 140, 48});
    draggable->addSubview(dragLabel);
    card->addSubview(draggable);
    // The origin at the start of a drag has to outlive a single handler call, so it sits on the
    // heap, shared by the pan handler and the closing animation.
    auto start = std::make_shared<Point>();
    auto pan = std::make_shared<PanGestureRecognizer>([status, draggable, start](GestureRecognizer& g) {
        // The cast holds because this closure is handed to a PanGestureRecognizer and to no other
        // kind.
        auto& p = static_cast<PanGestureRecognizer&>(g);
        auto parent = draggable->superview();
        if (g.state() == GestureRecognizerState::Began)
            *start = draggable->frame().origin;
        // Measured in the parent, because the view itself moves under the finger and its own
        // coordinates would move along.
        Point t = p.translationInView(parent);
        Rect f = draggable->frame();
        // The whole translation is added to the saved origin, not to the current frame, so
        // repeated calls do not add up. From (250, 100), a translation of (30, -10) puts the view
        // at (280, 90) however many events led there.
        draggable->setFrame({start->x + t.x, start->y + t.y, f.width(), f.height()});
        std::ostringstream text;
        text << "Pan with " << p.numberOfTouches() << " finger(s): " << int(t.x) << ", " << int(t.y);
        status->setText(text.str());
        // Letting go sends the card back to where this drag began, and the size is read again from
        // the current frame.
        if (g.state() == GestureRecognizerState::Ended)
            View::animateWithDuration(0.3, [draggable, start] {
                Rect now = draggable->frame();
                draggable->setFrame({start->x, start->y, now.width(), now.height()});
            });
    });
    draggable->addGestureRecognizer(pan);

    auto faded = std::make_shared<View>(Rect{440, 100, 120, 120});
    faded->setBackgroundColor(Color::fromRGBA(67, 160, 71, 1));
    faded->setAlpha(0.5);
    faded->setTransform(AffineTransform::scale(0.8, 0.8));
    card->addSubview(faded);
    // The caption is a child of the card, not of the faded view, so the alpha and scale do not
    // apply to it.
    auto fadedLabel = makeLabel("alpha 0.5, scale 0.8", Font::systemFontOfSize(11), 0);
    fadedLabel->setTextAlignment(TextAlignment::Center);
    fadedLabel->setFrame({440, 226, 120, 32});
    card->addSubview(fadedLabel);

    // An empty ruled box with a background of its own. It takes the same 11-point font as the
    // diary entries, so its rules have the same spacing.
    auto rounded = std::make_shared<RuledBox>(Font::systemFontOfSize(11));
    rounded->setFrame({590, 100, 380, 120});
    rounded->setBackgroundColor(Color::fromRGBA(250, 250, 250, 1));
    card->addSubview(rounded);
    return status;
}

} // namespace

// The cards do not overlap, so their order matters little to the picture; the gesture card comes
// last because its status label is the result. The root keeps the views through the subview tree,
// and the caller may ignore the label.
std::shared_ptr<Label> buildGallery(const std::shared_ptr<View>& root) {
    root->setBackgroundColor(Color::fromRGBA(236, 229, 214, 1));
    auto title = makeLabel("Quillmark gallery", Font::boldSystemFontOfSize(22));
    title->setFrame({20, 16, 600, 30});
    root->addSubview(title);
    addTextCard(root);
    addImageCard(root);
    return addGestureCard(root);
}

} // namespace gallery
