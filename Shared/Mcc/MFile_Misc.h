// Folder listings (CDirectoryNode with its CDir_FileRec records) and plain-text log
// files (CLogFile, the implementation of ILogFile).
#ifndef MFILE_MISC_H
#define MFILE_MISC_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MRTC_Misc.h"
#include "MDA_Vector.h"
#include "MFile.h"

// ---------------------------------------------------------------------------------
// One entry of a folder listing.
// ---------------------------------------------------------------------------------
class CDir_FileRec : public CReferenceCount
{
public:
	enum
	{
		ATTRIB_READONLY = 0x01,
		ATTRIB_DIRECTORY = 0x10,
		ATTRIB_ARCHIVE = 0x20,
	};

	CStr m_Name;      // without path, as FormatName leaves it
	CStr m_Ext;       // extension of the name as listed (listed case)
	int64 m_Size;     // low 32 bits of the size; the high half is 0 in listings
	uint16 m_Attrib;  // ATTRIB_* bits

	CDir_FileRec() : m_Size(0), m_Attrib(0) {}
	// Record for _Name with the low 16 bits of _Attrib, size 0, name formatted.
	CDir_FileRec(CStr _Name, int _Attrib, int _Ignored);
	CDir_FileRec(const CDir_FileRec& _Other);
	CDir_FileRec& operator=(const CDir_FileRec& _Other);

	// A name without lower-case letters becomes its first character followed by the
	// rest in lower case ("README.TXT" -> "Readme.txt"); other names stay as they are.
	void FormatName();
	bool IsDirectory() const { return (m_Attrib & ATTRIB_DIRECTORY) != 0; }
	// True for anything that is not a folder.
	bool IsArchive() const { return (m_Attrib & ATTRIB_DIRECTORY) == 0; }
	// Listing order: folders first, then extension, then name, both without regard to
	// case. Negative when this record comes first.
	int Compare(const CDir_FileRec& _Other) const;
};

// ---------------------------------------------------------------------------------
// The listing of one folder for one wildcard pattern.
// ---------------------------------------------------------------------------------
class CDirectoryNode : public CReferenceCount
{
	TList_SortableVector<CDir_FileRec, uint16> m_lFiles;

	CStr GetErrorStr(int _Code);

public:
	CDirectoryNode() {}

	// Replaces the listing with the entries matching _Pattern: a path whose last
	// element may hold "*" and "?" ("data/*.xtx", "*"). The folder is found without
	// regard to case, and so are the names matched against the pattern; "." and ".."
	// are listed when they match. A folder that does not exist gives an empty listing;
	// other failures raise CCException "Unknown error. (%.8x)" ("ReadDirectory") with
	// the C error number, leaving the listing empty.
	void ReadDirectory(CStr _Pattern);
	int GetFileCount() const { return m_lFiles.Len(); }
	// Record _i (valid until the next ReadDirectory or destruction); an index out of
	// range raises the vector's range error, as do the other per-index calls.
	CDir_FileRec* GetFileRec(int _i) { return &m_lFiles[_i]; }
	CStr GetFileName(int _i) { return m_lFiles[_i].m_Name; }
	// "<name>" for a folder, the name otherwise.
	CStr GetDecoratedName(int _i);
	bool IsDirectory(int _i) { return m_lFiles[_i].IsDirectory(); }
	// Index of the first non-folder record named _Name (any case), or -1.
	int FindFile(CStr _Name);
	// Whether a record of the kind (folder or not) named _Name (any case) exists.
	bool FileExists(CStr _Name, bool _bFolder);
};

// ---------------------------------------------------------------------------------
// A plain-text log: every line opens the file, appends and closes it again. A bare
// file name (no folder in it) lives in the state folder (MRTC_StateFolder.h). A log
// whose file cannot be created is reported once through the trace and disabled;
// logging never fails the caller.
// ---------------------------------------------------------------------------------
class CLogFile : public ILogFile, public CReferenceCount
{
	MRTC_DECLARE;

protected:
	CStr m_FileName;       // the name given to the last Create
	CStr m_Path;           // the file actually written (the name, in the log folder)
	TPtr<CCFile> m_spFile; // null until Create succeeds, and while disabled
	bool m_bReported;      // the failure to create has been reported

public:
	CLogFile();
	// Constructs and calls Create(_Name, _bAppend).
	CLogFile(CStr _Name, bool _bAppend);
	~CLogFile();

	// The file a name is written to: a name without "/" or "\" goes into the state
	// folder.
	static CStr GetLogPath(const CStr& _Name);

	// Takes a new file object and creates the file: emptied without _bAppend, kept with
	// it. An allocation failure raises CCExceptionMemory; a file that cannot be created
	// is reported once and leaves the log disabled.
	void Create(CStr _Name, bool _bAppend) override;
	// Appends one line (8-bit; characters above 255 of 16-bit text become "?"). Null
	// is an empty line. Does nothing while the log is not created or disabled; errors
	// are dropped.
	void Log(const char* _pText) override;
	// As above; 8-bit text first loses its "\xA7" markup codes.
	void Log(const CStr& _Text) override;
	virtual void Log(const wchar* _pText);
	// Switches to another file (Create) unless _Name equals the current name exactly.
	void SetFileName(const CStr& _Name, bool _bAppend) override;

	// Removes the "\xA7" console markup codes from 8-bit text (16-bit text is returned
	// as it is).
	static CStr StripMarkup(const CStr& _Text);

	CStr GetFileName() const { return m_FileName; }
	// True while the log has a file to write to.
	bool IsEnabled() const { return m_spFile != nullptr; }
};

typedef TPtr<CLogFile> spCLogFile;

#endif
