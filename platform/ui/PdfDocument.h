#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Forward.h"

#include <cairo.h>

#include <memory>
#include <string>

namespace ui {

class CairoGraphicsContext;

// A PDF file whose pages are drawn through the drawing interface, on Cairo's
// PDF surface: paths stay paths and text stays text (selectable, searchable).
// The file appears only when finish() succeeds: it is written beside its
// place and renamed, so a failed print leaves no half a file.
class PdfDocument {
public:
    // A document of `pageSize` points (72 a inch); null with `error` in words
    // when the file cannot be made there.
    static std::unique_ptr<PdfDocument> create(const std::string& path, Size pageSize, std::string& error);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    Size pageSize() const { return m_pageSize; }
    // The document's title and author shown by viewers.
    void setMetadata(const std::string& title, const std::string& creator);
    // The drawing context of the page being drawn; user space is the page in points.
    GraphicsContext& context();
    // Ends the page being drawn; the next drawing starts a new one.
    void endPage();
    int pageCount() const { return m_pages; }
    // Ends the last page and writes the file; false with `error` when anything
    // failed on the way (a full disk, a folder that went away).
    bool finish(std::string& error);

private:
    PdfDocument() = default;
    static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length);

    std::string m_path, m_temporary;
    int m_fd = -1;
    int m_writeErrno = 0;
    Size m_pageSize;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    std::unique_ptr<CairoGraphicsContext> m_context;
    bool m_pageOpen = false;
    int m_pages = 0;
    bool m_finished = false;
};

} // namespace ui
