// The build-script builders: script clients whose commands let a build script (".mpp")
// write the engine's containers. CDataFileBuilder creates tagged data files and opens
// entries and sub-directories in them, writes log lines, and is the shared context of
// the other builders: they resolve file names against its base folder (ResolvePath)
// and fetch its data files by handle (GetDataFile).
//
// A data file is written beside its name (NAME.tmp) and renamed to its name when the
// script closes it, so a failed script leaves no incomplete file.
//
// A handle is the index of a data file in the builder's list. Closing a file empties
// its slot and leaves the slot in place, so a handle is never reused while the builder
// lives.
#ifndef MBUILDRS_H
#define MBUILDRS_H

#include "Misc/MConsole.h"
#include "MDataFile.h"
#include "MDA_Vector.h"
#include "MRTC_Str.h"

// ---------------------------------------------------------------------------------
// CDataFileBuilder
// ---------------------------------------------------------------------------------
// Use from the compiler's script job (one builder per script run, main thread):
//     CDataFileBuilder Builder(ScriptPath.GetPath()); // commands now on the console's parser
//     ... compile and run the script with the console's parser ...
//     // the destructor removes the commands again
// Use with a parser of one's own (no console needed):
//     CDataFileBuilder Builder(Folder, false);
//     spParser->RegClass(&Builder); ... run ... spParser->UnRegClass(&Builder);
// The builder is created on the stack or with new and held by TPtr; the console and
// the parser never own it.
class CDataFileBuilder : public CConsoleClient
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CDataFile>> m_lspDataFiles; // index = handle; closed files leave a null slot
	CStr m_BasePath;                              // the script's folder with its trailing separator
	TList_Vector<CStr> m_lFileNames;              // resolved name of each handle (for messages)
	bool m_bAddedToConsole;                       // the constructor added it to "SYSTEM.CONSOLE"

	// Stores _BasePath (the text of the script's path up to and including its last "/"
	// or "\"; may be empty). With _bAddToConsole, adds itself to "SYSTEM.CONSOLE", whose
	// parser then has the commands (CCException "No console available." when there is
	// none); without, the caller registers it with a parser (CParser::RegClass) and
	// unregisters it (CParser::UnRegClass) before destroying it.
	CDataFileBuilder(CStr _BasePath, bool _bAddToConsole = true);
	// Removes itself from the console when the constructor added it (errors are not
	// passed on), then releases every data file. A data file the script left open (it
	// failed, or never closed it) is released without being closed and its temporary
	// file removed, so nothing is written at its name; a warning naming it goes to
	// "SYSTEM.LOG".
	~CDataFileBuilder();
	CDataFileBuilder(const CDataFileBuilder&) = delete;
	CDataFileBuilder& operator=(const CDataFileBuilder&) = delete;

	// Registers, in this order: "DFile_Create(<str_expr>)" (integer result),
	// "DFile_Close(<i_expr>)", "DFile_BeginEntry(<i_expr>, <str_expr>)",
	// "DFile_EndEntry(<i_expr>, <i_expr>)", "DFile_BeginSubDir(<i_expr>)",
	// "DFile_EndSubDir(<i_expr>)" and "Log(<str_expr>)" (no result), all eCallType_Args.
	void Register(CParser& _Parser) override;

	// The data file of a handle, for the other builders (not null; owned by the builder,
	// valid until the script closes the handle). A handle outside the list raises the
	// list's range error; a closed handle raises "File not created." from
	// "GetDataFile".
	CDataFile* GetDataFile(int32 _hFile);
	// The folder relative file names are resolved against.
	const CStr& GetBasePath() const { return m_BasePath; }
	// The path rule of every builder command that takes a file name: a name without a
	// device part (no drive letter and colon, no "\\server\" prefix) gets the base path
	// put in front by plain concatenation (no separator added, also for names starting
	// with a separator); any other name is used as given.
	CStr ResolvePath(const CStr& _Name) const;

	// Command handlers (the script's arguments in slot order). Failures are CCExceptions
	// naming the command as the function.
	void DFile_Create(const CScriptArgs& _Args, NumStrValue& _Result);
	void DFile_Close(const CScriptArgs& _Args, NumStrValue& _Result);
	void DFile_BeginEntry(const CScriptArgs& _Args, NumStrValue& _Result);
	void DFile_EndEntry(const CScriptArgs& _Args, NumStrValue& _Result);
	void DFile_BeginSubDir(const CScriptArgs& _Args, NumStrValue& _Result);
	void DFile_EndSubDir(const CScriptArgs& _Args, NumStrValue& _Result);
	void Log(const CScriptArgs& _Args, NumStrValue& _Result);

	// Where a data file is written until DFile_Close renames it to _Name: _Name + ".tmp".
	static CStr TempFileName(const CStr& _Name);

protected:
	// The open data file of _hFile: the list's range error outside the list, "File not
	// created." from _pFunction for a closed handle.
	CDataFile* GetOpenFile(int32 _hFile, const char* _pFunction);
};

#endif
