// What the built program loads when it starts: the libraries its dynamic section names, followed
// through theirs, hold no web engine, Qt Quick or QML; those come only with the login module.

#include "school_login_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The names a file's dynamic section asks for (DT_NEEDED) and where it asks to look (DT_RUNPATH,
// DT_RPATH); none when the file is no 64-bit ELF object with a dynamic section.
struct DynamicSection {
    QStringList needed;
    QStringList searchPaths;
};

template <typename T> std::optional<T> readAt(const QByteArray& bytes, quint64 offset)
{
    if (offset > quint64(bytes.size()) || quint64(bytes.size()) - offset < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof(T));
    return value;
}

std::optional<DynamicSection> readDynamicSection(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const auto header = readAt<Elf64_Ehdr>(bytes, 0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    QList<Elf64_Phdr> loads;
    std::optional<Elf64_Phdr> dynamic;
    for (int i = 0; i < header->e_phnum; ++i) {
        const auto segment = readAt<Elf64_Phdr>(bytes, header->e_phoff + quint64(i) * header->e_phentsize);
        if (!segment)
            return std::nullopt;
        if (segment->p_type == PT_LOAD)
            loads.append(*segment);
        else if (segment->p_type == PT_DYNAMIC)
            dynamic = segment;
    }
    if (!dynamic)
        return std::nullopt;
    // The string table is named by its address in memory; the loaded segments map it to the file.
    auto fileOffset = [&loads](quint64 address) -> std::optional<quint64> {
        for (const Elf64_Phdr& load : loads) {
            if (address >= load.p_vaddr && address < load.p_vaddr + load.p_filesz)
                return address - load.p_vaddr + load.p_offset;
        }
        return std::nullopt;
    };
    QList<quint64> neededAt;
    QList<quint64> pathsAt;
    std::optional<quint64> strings;
    for (quint64 at = dynamic->p_offset; at + sizeof(Elf64_Dyn) <= dynamic->p_offset + dynamic->p_filesz;
         at += sizeof(Elf64_Dyn)) {
        const auto entry = readAt<Elf64_Dyn>(bytes, at);
        if (!entry || entry->d_tag == DT_NULL)
            break;
        if (entry->d_tag == DT_NEEDED)
            neededAt.append(entry->d_un.d_val);
        else if (entry->d_tag == DT_RUNPATH || entry->d_tag == DT_RPATH)
            pathsAt.append(entry->d_un.d_val);
        else if (entry->d_tag == DT_STRTAB)
            strings = fileOffset(entry->d_un.d_ptr);
    }
    if (!strings)
        return std::nullopt;
    auto text = [&](quint64 index) {
        const quint64 at = *strings + index;
        return at < quint64(bytes.size()) ? QString::fromUtf8(bytes.constData() + at) : QString();
    };
    DynamicSection section;
    for (quint64 index : neededAt)
        section.needed.append(text(index));
    const QString origin = QFileInfo(path).absolutePath();
    for (quint64 index : pathsAt) {
        for (QString entry : text(index).split(QLatin1Char(':'), Qt::SkipEmptyParts))
            section.searchPaths.append(entry.replace(QStringLiteral("$ORIGIN"), origin));
    }
    return section;
}

// Every library the file needs, directly or through the libraries it needs, by name.
QSet<QString> libraryClosure(const QString& path)
{
    const QStringList systemPaths = {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib"};
    QSet<QString> names;
    QStringList pending = {path};
    QSet<QString> read;
    while (!pending.isEmpty()) {
        const QString file = pending.takeFirst();
        if (read.contains(file))
            continue;
        read.insert(file);
        const std::optional<DynamicSection> section = readDynamicSection(file);
        EXPECT_TRUE(section) << file.toStdString();
        if (!section)
            continue;
        for (const QString& name : section->needed) {
            names.insert(name);
            for (const QString& folder : section->searchPaths + systemPaths) {
                const QString candidate = QDir(folder).filePath(name);
                if (QFileInfo(candidate).isFile()) {
                    pending.append(QFileInfo(candidate).canonicalFilePath());
                    break;
                }
            }
        }
    }
    return names;
}

QString builtFile(const QString& relative)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + relative);
}

TEST(ProgramLibraries, TheProgramLoadsNoWebEngineQuickOrQmlOnlyTheLoginModuleDoes)
{
    const QSet<QString> program = libraryClosure(builtFile("host/velorin"));
    // The reading follows Qt's libraries down to what they need.
    for (const char* expected : {"libQt6Widgets.so.6", "libQt6Core.so.6", "libglib-2.0.so.0"})
        EXPECT_TRUE(program.contains(QString::fromLatin1(expected))) << expected;
    for (const QString& name : program) {
        // The program carries the planner's layers instead of loading them.
        EXPECT_FALSE(name.startsWith(QLatin1String("libvelorin_"))) << name.toStdString();
        for (const char* heavy : {"libQt6WebEngine", "libQt6Quick", "libQt6Qml", "libQt6WebChannel"})
            EXPECT_FALSE(name.startsWith(QLatin1String(heavy))) << name.toStdString();
    }

    const QSet<QString> module = libraryClosure(velorin::host::schoolLoginModulePath());
    EXPECT_TRUE(module.contains("libQt6WebEngineWidgets.so.6"));
    for (const QString& name : module)
        EXPECT_FALSE(name.startsWith(QLatin1String("libvelorin_"))) << name.toStdString();
}

// Nor the network stack: Qt Network comes with the network module, on the first request.
TEST(ProgramLibraries, TheProgramLoadsNoNetworkStackOnlyTheNetworkModuleDoes)
{
    const QSet<QString> program = libraryClosure(builtFile("host/velorin"));
    for (const QString& name : program) {
        for (const char* network : {"libQt6Network", "libproxy", "libgssapi_krb5", "libkrb5"})
            EXPECT_FALSE(name.startsWith(QLatin1String(network))) << name.toStdString();
    }
    const QSet<QString> module = libraryClosure(builtFile("lib/velorin/libvelorin_http.so"));
    EXPECT_TRUE(module.contains("libQt6Network.so.6"));
    for (const QString& name : module)
        EXPECT_FALSE(name.startsWith(QLatin1String("libvelorin_"))) << name.toStdString();
}

// The system libraries of digests and archives are linked as every other one: named in the
// program's dynamic section, where the loader, ldd and dpkg-shlibdeps find them by soname.
TEST(ProgramLibraries, TheProgramLinksLibcryptoAndLibzip)
{
    const std::optional<DynamicSection> section = readDynamicSection(builtFile("host/velorin"));
    ASSERT_TRUE(section);
    for (const char* prefix : {"libcrypto.so.", "libzip.so."}) {
        EXPECT_TRUE(std::any_of(section->needed.begin(), section->needed.end(),
                                [&](const QString& name) { return name.startsWith(QLatin1String(prefix)); }))
            << prefix << " in " << section->needed.join(", ").toStdString();
    }
}

// Every library the loader brings in looks its symbols up in the program's list, in order: the
// libraries nearly every lookup ends in are named first.
TEST(ProgramLibraries, TheProgramNamesTheLibrariesMostSymbolsComeFromFirst)
{
    const std::optional<DynamicSection> section = readDynamicSection(builtFile("host/velorin"));
    ASSERT_TRUE(section);
    ASSERT_FALSE(section->needed.isEmpty());
    if (section->needed.first().startsWith(QLatin1String("libasan")))
        GTEST_SKIP() << "the sanitizers' runtime comes first in their build";
    const QStringList first = section->needed.mid(0, 5);
    EXPECT_EQ(first, QStringList({"libQt6Core.so.6", "libc.so.6", "libstdc++.so.6", "libQt6Gui.so.6",
                                  "libQt6Widgets.so.6"}));
}

} // namespace
