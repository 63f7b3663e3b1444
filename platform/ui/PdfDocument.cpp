/*
 * Cairo pushes the PDF bytes through a write callback into an exclusively created temporary file,
 * which takes the target name only as the last step of finishing. Drawing opens a page lazily,
 * ending it emits the page, and finishing closes a page left open before it flushes, syncs, closes
 * and renames. The descriptor, temporary name and finished flag together tell the destructor what
 * is left to clean up, so an abandoned or failed document removes its temporary file.
 */
#include "platform/ui/PdfDocument.h"

#include "platform/ui/CairoGraphicsContext.h"

#include <cairo-pdf.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

} // namespace

std::unique_ptr<PdfDocument> PdfDocument::create(const std::string& path, Size pageSize, std::string& error) {
    if (path.empty()) {
        error = "no file name given";
        return nullptr;
    }
    // Written as a negated conjunction so that a NaN width or height, for which each comparison is
    // false, is refused too.
    if (!(pageSize.width >= 1 && pageSize.height >= 1 && pageSize.width <= 14400 && pageSize.height <= 14400)) {
        error = "the page size is out of range";
        return nullptr;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write " + path + ": it is a folder";
        return nullptr;
    }
    std::unique_ptr<PdfDocument> doc(new PdfDocument());
    doc->m_path = path;
    doc->m_pageSize = pageSize;
    // Beside the final place, so that the rename stays on one file system.
    static std::atomic<unsigned> counter{0};
    // O_EXCL makes open fail rather than reuse an existing file. Only that case (EEXIST) moves on
    // to the next counter value, up to 100 names; another error ends the loop at once.
    for (int attempt = 0; attempt < 100 && doc->m_fd < 0; ++attempt) {
        doc->m_temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        doc->m_fd = ::open(doc->m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (doc->m_fd < 0 && errno != EEXIST)
            break;
    }
    if (doc->m_fd < 0) {
        error = "cannot write " + path + ": " + reasonOf(errno);
        // No file was created under this name, so the destructor must not unlink it.
        doc->m_temporary.clear();
        return nullptr;
    }
    // The callback keeps the raw pointer; it stays valid because returning the unique_ptr moves
    // ownership, not the object.
    doc->m_surface = cairo_pdf_surface_create_for_stream(&PdfDocument::write, doc.get(), pageSize.width, pageSize.height);
    if (cairo_surface_status(doc->m_surface) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot make a PDF: ") + cairo_status_to_string(cairo_surface_status(doc->m_surface));
        return nullptr;
    }
    doc->m_cr = cairo_create(doc->m_surface);
    return doc;
}

PdfDocument::~PdfDocument() {
    m_context.reset();
    if (m_cr)
        cairo_destroy(m_cr);
    if (m_surface) {
        // Finishing may still call write(), so the descriptor is closed only afterwards.
        if (!m_finished)
            cairo_surface_finish(m_surface);
        cairo_surface_destroy(m_surface);
    }
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_finished && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

cairo_status_t PdfDocument::write(void* closure, const unsigned char* data, unsigned int length) {
    auto* doc = static_cast<PdfDocument*>(closure);
    if (doc->m_fd < 0)
        return CAIRO_STATUS_WRITE_ERROR;
    // A write may take only part of the data: with 4096 bytes asked and 1000 taken, the loop goes
    // on with the remaining 3096.
    while (length > 0) {
        const ssize_t n = ::write(doc->m_fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            doc->m_writeErrno = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += n;
        length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

void PdfDocument::setMetadata(const std::string& title, const std::string& creator) {
    if (!m_surface)
        return;
    cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(m_surface, CAIRO_PDF_METADATA_CREATOR, creator.c_str());
}

GraphicsContext& PdfDocument::context() {
    if (!m_context) {
        // Each page starts from a clean drawing state.
        cairo_save(m_cr);
        m_context = std::make_unique<CairoGraphicsContext>(m_cr, 1.0);
        m_pageOpen = true;
    }
    return *m_context;
}

void PdfDocument::endPage() {
    if (!m_pageOpen)
        context(); // an empty page is still a page
    m_context.reset();
    cairo_restore(m_cr);
    cairo_show_page(m_cr);
    m_pageOpen = false;
    ++m_pages;
}

bool PdfDocument::finish(std::string& error) {
    if (m_finished)
        return true;
    // A document without pages gets one blank page.
    if (m_pageOpen || m_pages == 0)
        endPage();
    m_context.reset();
    cairo_destroy(m_cr);
    m_cr = nullptr;
    cairo_surface_finish(m_surface);
    const cairo_status_t status = cairo_surface_status(m_surface);
    const auto fail = [&](const std::string& why) {
        error = "cannot write " + m_path + ": " + why;
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        return false;
    };
    // The saved errno gives the actual cause, such as a full disk, where Cairo's status only says
    // that writing failed.
    if (status != CAIRO_STATUS_SUCCESS)
        return fail(m_writeErrno ? reasonOf(m_writeErrno) : cairo_status_to_string(status));
    // The data reaches the disk before the rename replaces whatever was at the target path.
    if (::fsync(m_fd) != 0)
        return fail(reasonOf(errno));
    const int fd = m_fd;
    // Cleared before closing, so neither fail() nor the destructor closes a descriptor number that
    // may have been reused.
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(reasonOf(errno));
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0)
        return fail(reasonOf(errno));
    m_finished = true;
    return true;
}

} // namespace ui
