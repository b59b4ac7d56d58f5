// CWin32_RegKey: reads and writes values of the system registry under one root and
// base key path, through the window-system back end. A plain value class.
#ifndef MWIN32_REGKEY_H
#define MWIN32_REGKEY_H

#include "MWin32_Backend.h"
#include "MDA_Vector.h"

class CWin32_RegKey
{
protected:
	HWin32Key m_hRoot;   // WIN32_HKEY_LOCAL_MACHINE, _CURRENT_USER or _CLASSES_ROOT
	CStr m_BasePath;     // key path under the root; "" is the root itself

	// The key path of a sub-key: the base path, "\" and the sub-key (null or "": the
	// base path alone).
	CStr KeyPath(const char* _pSubKey) const;

public:
	// _RootKind 0 local machine, 1 current user, 2 classes root; any other kind is the
	// local machine.
	CWin32_RegKey(int _RootKind, CStr _BasePath);

	HWin32Key GetRoot() const { return m_hRoot; }
	const CStr& GetBasePath() const { return m_BasePath; }

	// Reads value _pName (null: the default value) of the key base\_pSubKey (_pSubKey
	// may be null) into the target its type calls for; targets not wanted are null.
	// Text and binary values go to _pStr (up to the first zero byte), else to _plData
	// (sized to the value), else raise "Wrong valuetype"; DWORD values (big-endian ones
	// converted) go to _pInt, else "Wrong valuetype"; other types raise "Unknown
	// valuetype". A failing registry call raises "Win32: %s" (or "Invalid Win32 error
	// code %d") with the call's name, "RegOpenKeyEx" or "RegQueryValueEx", as the
	// function. The key is always closed again.
	void ReadRegKey(const char* _pSubKey, const char* _pName, int* _pInt, CStr* _pStr, TList_Vector<uint8>* _plData) const;
	// Writes the first source given: an int as REG_DWORD, a text as REG_SZ (its
	// characters without a terminator; 16-bit text as its 8-bit copy), a byte list as
	// REG_BINARY, creating the key and its parents. No source raises "Nothing to
	// write" before anything is created. Failing calls raise as above with
	// "RegCreateKeyEx" or "RegSetValueEx".
	void WriteRegKey(const char* _pSubKey, const char* _pName, const int* _pInt, const CStr* _pStr,
		const TList_Vector<uint8>* _plData) const;

	// Convenience forms. ReadInt answers 0 when the read leaves the value untouched.
	int ReadInt(const char* _pSubKey, const char* _pName) const;
	CStr ReadStr(const char* _pSubKey, const char* _pName) const;
	TList_Vector<uint8> ReadData(const char* _pSubKey, const char* _pName) const;
	void WriteInt(const char* _pSubKey, const char* _pName, int _Value) const;
	void WriteStr(const char* _pSubKey, const char* _pName, const char* _pValue) const; // null writes ""
	void WriteStr(const char* _pSubKey, const char* _pName, const CStr& _Value) const;
	void WriteData(const char* _pSubKey, const char* _pName, const TList_Vector<uint8>& _lData) const;
};

#endif
