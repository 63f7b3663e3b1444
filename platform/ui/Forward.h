/*
 * Forward declares the UI classes so headers can name them without including their definitions.
 */
#pragma once

namespace ui {
class AttributedString;
class BezierPath;
class Event;
class Font;
class GestureRecognizer;
class GraphicsContext;
class Image;
class ImageView;
class Label;
class Layer;
class LayoutConstraint;
class Responder;
class TextLayout;
class Touch;
class View;
class Window;
} // namespace ui
