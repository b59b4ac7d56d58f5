// The data-file builder: the build-script commands that create data files and shape
// their entries and sub-directories, and the log command.
#include "MBuildrs.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

MRTC_IMPLEMENT_UNREGISTERED(CDataFileBuilder, CConsoleClient);

CDataFileBuilder::CDataFileBuilder(CStr _BasePath, bool _bAddToConsole)
	: m_BasePath(_BasePath), m_bAddedToConsole(false)
{
	if (_bAddToConsole)
	{
		AddToConsole();
		m_bAddedToConsole = true;
	}
}

CDataFileBuilder::~CDataFileBuilder()
{
	if (m_bAddedToConsole)
	{
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
			// The console went first: there is nothing left to remove the commands from.
		}
	}
	// A file the script left open has no directory: its temporary file is removed and
	// whatever was at its name before stays.
	for (int i = 0; i < m_lspDataFiles.Len(); i++)
		if (m_lspDataFiles[i])
		{
			m_lspDataFiles[i] = TPtr<CDataFile>();
			CDiskUtil::DelFile(TempFileName(m_lFileNames[i]));
			LogToSystemLog(CStr("WARNING: (CDataFileBuilder) Data file %d (%s) was never closed; it is not written.",
				i, m_lFileNames[i].Str()));
		}
}

CStr CDataFileBuilder::TempFileName(const CStr& _Name)
{
	return _Name + ".tmp";
}

void CDataFileBuilder::Register(CParser& _Parser)
{
	_Parser.RegCommand("DFile_Create(<str_expr>)", &CDataFileBuilder::DFile_Create, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("DFile_Close(<i_expr>)", &CDataFileBuilder::DFile_Close, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("DFile_BeginEntry(<i_expr>, <str_expr>)", &CDataFileBuilder::DFile_BeginEntry, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("DFile_EndEntry(<i_expr>, <i_expr>)", &CDataFileBuilder::DFile_EndEntry, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("DFile_BeginSubDir(<i_expr>)", &CDataFileBuilder::DFile_BeginSubDir, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("DFile_EndSubDir(<i_expr>)", &CDataFileBuilder::DFile_EndSubDir, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("Log(<str_expr>)", &CDataFileBuilder::Log, eCallType_Args, SCRIPT_TYPE_VOID);
}

CStr CDataFileBuilder::ResolvePath(const CStr& _Name) const
{
	// A name that starts at the root ("/" here, as on the original system's current
	// drive) is absolute as well.
	if (_Name.GetDevice().Len() == 0 && !(_Name.Len() > 0 && _Name.Str()[0] == '/'))
		return m_BasePath + _Name;
	return _Name;
}

CDataFile* CDataFileBuilder::GetOpenFile(int32 _hFile, const char* _pFunction)
{
	// Indexing the list raises its range error for a handle that was never issued.
	CDataFile* pFile = m_lspDataFiles[_hFile];
	if (!pFile)
		ThrowError(_pFunction, "File not created.");
	return pFile;
}

CDataFile* CDataFileBuilder::GetDataFile(int32 _hFile)
{
	return GetOpenFile(_hFile, "GetDataFile");
}

void CDataFileBuilder::DFile_Create(const CScriptArgs& _Args, NumStrValue& _Result)
{
	CStr Name = ResolvePath(_Args.GetStr(0));
	TPtr<CDataFile> spFile = new CDataFile;
	if (!spFile)
		ThrowMemError("DFile_Create");
	// The handle is taken before the file is created: a failed create keeps its slot
	// (empty, so later commands on it get "File not created." and no unclosed file is
	// reported for it), and later handles are still never reused.
	int32 hFile = m_lspDataFiles.Add(spFile);
	m_lFileNames.Add(Name);
	// Written beside its name and renamed over it when the script closes it: a script
	// that fails on the way leaves no incomplete file behind, and an earlier file of
	// that name stays. A create that fails leaves the slot empty.
	try
	{
		spFile->Create(TempFileName(Name), 2, COMPRESSTYPE_NONE);
	}
	catch (...)
	{
		m_lspDataFiles[hFile] = TPtr<CDataFile>();
		throw;
	}
	_Result.SetInt(hFile);
}

void CDataFileBuilder::DFile_Close(const CScriptArgs& _Args, NumStrValue&)
{
	int32 hFile = _Args.GetInt(0);
	TPtr<CDataFile> spFile = GetOpenFile(hFile, "DFile_Close");
	// The slot is emptied even when completing the file fails: a data file whose close
	// failed cannot be written on, and the next command gets "File not created.".
	m_lspDataFiles[hFile] = TPtr<CDataFile>();
	const CStr Temp = TempFileName(m_lFileNames[hFile]);
	try
	{
		spFile->Close();
	}
	catch (CCException&)
	{
		spFile = nullptr;
		CDiskUtil::DelFile(Temp);
		throw;
	}
	spFile = nullptr;
	if (!CDiskUtil::RenameFile(Temp, m_lFileNames[hFile]))
	{
		CDiskUtil::DelFile(Temp);
		ThrowError("DFile_Close", CStr("Unable to replace %s", m_lFileNames[hFile].Str()).Str());
	}
}

void CDataFileBuilder::DFile_BeginEntry(const CScriptArgs& _Args, NumStrValue&)
{
	GetOpenFile(_Args.GetInt(0), "DFile_BeginEntry")->BeginEntry(_Args.GetStr(1));
}

void CDataFileBuilder::DFile_EndEntry(const CScriptArgs& _Args, NumStrValue&)
{
	GetOpenFile(_Args.GetInt(0), "DFile_EndEntry")->EndEntry(_Args.GetInt(1), 0);
}

void CDataFileBuilder::DFile_BeginSubDir(const CScriptArgs& _Args, NumStrValue&)
{
	GetOpenFile(_Args.GetInt(0), "DFile_BeginSubDir")->BeginSubDir();
}

void CDataFileBuilder::DFile_EndSubDir(const CScriptArgs& _Args, NumStrValue&)
{
	GetOpenFile(_Args.GetInt(0), "DFile_EndSubDir")->EndSubDir();
}

void CDataFileBuilder::Log(const CScriptArgs& _Args, NumStrValue&)
{
	LogToSystemLog(_Args.GetStr(0));
}
