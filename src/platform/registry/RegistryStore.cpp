/*
 * Each call turns its registry key into a section name with Section, then hands the work to the
 * ini file in FIni and returns that object's answer unchanged.
 */
#include "platform/registry/RegistryStore.h"

#include <QStandardPaths>

RegistryStore::RegistryStore() : FIni(DefaultFileName()) {}
RegistryStore::RegistryStore(const QString& fileName) : FIni(fileName) {}

QString RegistryStore::DefaultFileName() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quenvar/Ostrevan/1/registry.ini");
}

// Only the ends are trimmed: a doubled slash inside a key stays and letter case is kept, so such
// spellings give different section names. A key of nothing but slashes becomes an empty name.
QString RegistryStore::Section(const QString& key) {
    // "\Software\Quenvar\Ostrevan\1\" and "Software/Quenvar/Ostrevan/1" name the same key.
    QString s = key;
    // Backslashes are turned first, so the loops below have one separator to look for.
    s.replace('\\', '/');
    while (s.startsWith('/'))
        s.remove(0, 1);
    while (s.endsWith('/'))
        s.chop(1);
    return s;
}

QString RegistryStore::ReadString(const QString& key, const QString& name, const QString& def) const {
    return FIni.ReadString(Section(key), name, def);
}
bool RegistryStore::WriteString(const QString& key, const QString& name, const QString& value) {
    return FIni.WriteString(Section(key), name, value);
}
bool RegistryStore::ValueExists(const QString& key, const QString& name) const {
    return FIni.ValueExists(Section(key), name);
}
bool RegistryStore::DeleteValue(const QString& key, const QString& name) { return FIni.DeleteKey(Section(key), name); }
QStringList RegistryStore::ValueNames(const QString& key) const { return FIni.ReadSection(Section(key)); }
bool RegistryStore::KeyExists(const QString& key) const { return FIni.SectionExists(Section(key)); }
bool RegistryStore::DeleteKey(const QString& key) { return FIni.EraseSection(Section(key)); }
