#pragma once

#include <quor/report/pdfexport.h>
#include <quor/report/values.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quor::report {

// Writes prepared pages to a PDF file on a writer thread, so that the caller prepares the next
// pages while the last ones are written. Pages wait in a queue of at most `capacity`: add()
// blocks while it is full, so memory stays flat however long the report. Each page is let go
// once written. The file is written through a temporary file and appears only when finish()
// succeeds; a stream destroyed before that leaves nothing behind.
//
// close() lets the caller go on (with the next document, for instance) while the writer
// completes the file; finish() waits for it.
class PdfStream
{
public:
    PdfStream(const QString &path, const PdfOptions &options, std::size_t capacity = 4);
    ~PdfStream();
    PdfStream(const PdfStream &) = delete;
    PdfStream &operator=(const PdfStream &) = delete;

    // The fonts the pages will be drawn in: the writer loads them while the caller lays out the
    // first page.
    void preloadFonts(std::vector<FontSpec> fonts);
    // Queues a page. False once writing has failed (error() says why); the page is dropped.
    bool add(PreparedPage &&page);
    // No more pages: the writer completes the file and puts it in place on its own.
    void close();
    // Closes the stream if need be and waits for the file. False with the reason when there was
    // no page or the file cannot be written.
    bool finish(QString *error);
    const QString &path() const { return m_path; }
    QString error() const;
    // The most pages that waited in the queue at one time.
    std::size_t peakQueued() const;

private:
    void run();
    bool take(PreparedPage *page);

    const QString m_path;
    const PdfOptions m_options;
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<PreparedPage> m_queue;
    std::vector<FontSpec> m_fonts; // to load before the first page
    std::size_t m_peak = 0;
    bool m_closed = false; // no more pages will come
    bool m_commit = false; // put the file in place once the last page is written
    bool m_failed = false;
    QString m_error;
    std::thread m_thread;
};

} // namespace quor::report
