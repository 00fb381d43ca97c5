#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class Reporting;

// How one class of job template ("FR3", "DOC") makes its document. The renderer asks the
// registry for a fresh output per job, prepares it, and then exports, prints or previews it; what
// each action does, and when, is the renderer's business, not the output's.
//
// An output reads the job's data through the renderer's report holder (`Reporting::frf()`: the
// job's row and its auxiliary tables), finds its template and pictures through the renderer's path
// helpers, and reaches windows and printers only through the renderer (`Reporting::host()`,
// `printPrepared`). Errors are shown to the user through the `ui` layer by the output itself.
class JobOutput
{
public:
    // What a prepared document is for: some templates read differently when printed or previewed.
    enum class Use { File, Print, Preview };

    virtual ~JobOutput() = default;

    // The extension of the files this class writes, with its dot: ".pdf", ".doc".
    virtual QString extension() const = 0;
    // Whether View still shows the job when the batch is mailed as one.
    virtual bool viewsWhenMailedAsOne() const { return true; }

    // Reads the job's data and makes its document. False when there is nothing to output (the
    // user has been told why).
    virtual bool prepare(const QString &form, const QString &file, Use use) = 0;
    // Writes the prepared document to `path`, whose folder exists. False when nothing was written.
    virtual bool exportTo(const QString &path) = 0;
    // exportTo(), but the output may leave the end of the writing to the renderer
    // (Reporting::finishLater), which completes the file while the next job is laid out. True
    // when the file is written or being written.
    virtual bool exportInBackground(const QString &path) { return exportTo(path); }
    // Prints the prepared document `copies` times on the renderer's printer. False when nothing
    // was printed.
    virtual bool print(int copies) = 0;
    // Shows the prepared document to the user; returns when the preview is over.
    virtual void preview() = 0;
};

// The outputs by job class. A renderer owns one; the classes known from the start are "FR3" (the
// report engine) and "DOC" (Word templates). Class names are compared exactly.
class JobOutputs
{
public:
    using Factory = std::function<std::unique_ptr<JobOutput>(Reporting &)>;

    static inline const QString Fr3 = QStringLiteral("FR3");
    static inline const QString Doc = QStringLiteral("DOC");

    JobOutputs();

    // Registers (or replaces) the output of a class.
    void add(const QString &cls, Factory factory);
    // A new output for a job of class `cls`, working for `renderer`; null for an unknown class,
    // whose jobs produce nothing.
    std::unique_ptr<JobOutput> forClass(const QString &cls, Reporting &renderer) const;

    // Removes the work folders of Word jobs that a killed run left in the temporary folder (never
    // one a living run works in); the number removed.
    static int removeStaleWorkFolders();

private:
    QHash<QString, Factory> m_factories;
};
