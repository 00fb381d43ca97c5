#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A compiled HTML help file (.chm), read only: its pages and pictures, the context map that turns
// help context numbers into topics, its default topic, title, contents and index. Paths inside the
// file begin with "/" ("/index.html").
class ChmFile
{
public:
    ChmFile();
    ~ChmFile();
    ChmFile(const ChmFile &) = delete;
    ChmFile &operator=(const ChmFile &) = delete;

    // Opens the file; false with the reason in `error` when it is missing or not a help file.
    bool open(const QString &path, QString *error);
    bool isOpen() const;
    QString path() const { return m_path; }

    QString title() const { return m_title; }
    // The page shown when no other is asked for; empty when the file names none and has no
    // page to fall back to.
    QString defaultTopic() const { return m_defaultTopic; }

    // The bytes of one entry, nothing when the file has no such entry.
    std::optional<QByteArray> read(const QString &path) const;
    bool contains(const QString &path) const;
    // Every entry of the file, in the file's order.
    QStringList files() const;
    // The topic a context number stands for, empty when the context map does not know it.
    QString topicOf(quint32 context) const;
    // The path inside the file of a link made in one of its pages or its contents; `from` is the
    // page the link is in (empty for the contents and the index). Empty for an outside link.
    QString resolve(const QString &link, const QString &from = QString()) const;

    // One line of the contents or the index: its text, its page (a path inside the file, possibly
    // with "#anchor"; empty for a heading without a page), and its depth (0 for the top).
    struct Entry
    {
        QString name;
        QString topic;
        int level = 0;
    };
    QList<Entry> contents() const;
    QList<Entry> index() const;

private:
    QList<Entry> sitemap(const QString &file) const;
    void readSystem();
    void readContextMap();

    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QString m_path;
    QString m_title;
    QString m_defaultTopic;
    QString m_contentsFile;
    QString m_indexFile;
    QList<std::pair<quint32, QString>> m_contextMap;
};

// Parses a contents (.hhc) or index (.hhk) sitemap: each entry's "Name" and "Local" parameters and
// its depth in the nested lists. The topics are left as written.
QList<ChmFile::Entry> parseSitemap(const QByteArray &html);
