#pragma once
// The program's registry key, kept as an ini file in the user's config folder (Linux has no registry).
// One section per key path; values keep their registry names.
#include "platform/ini/IniFile.h"

class RegistryStore {
public:
    // The default store: <GenericConfigLocation>/Quenvar/Ostrevan/1/registry.ini.
    RegistryStore();
    explicit RegistryStore(const QString& fileName);

    static QString DefaultFileName();

    QString ReadString(const QString& key, const QString& name, const QString& def = QString()) const;
    bool WriteString(const QString& key, const QString& name, const QString& value);
    bool ValueExists(const QString& key, const QString& name) const;
    bool DeleteValue(const QString& key, const QString& name);
    QStringList ValueNames(const QString& key) const;
    bool KeyExists(const QString& key) const;
    // Removes the key with all its values.
    bool DeleteKey(const QString& key);
    const QString& FileName() const { return FIni.FileName(); }

private:
    static QString Section(const QString& key);
    IniFile FIni;
};
