// The compile driver, the step base and the file walk of the file steps.
#include "ZDK_Compiler.h"

#include "MFile_DiskUtil.h"
#include "MFile_Misc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MPlatform.h"
#include "Misc/MRegistry.h"

// Runs a compile script as a sequence of steps and gives file-based steps their directory scan.
// Execute sets the paths from the script's location and parses it, then ExecuteScript creates a
// step object for each "compile" key, lends it the driver through m_pOwner and adds up its counts.
// A file step goes from Execute through BrowseDirectory to ProcessFileList, which by default pairs
// MapFile with ProcessFile for each file; derived steps override the last stages. Paths are joined
// as plain text, so folders must carry their trailing separator.
const char* const g_pZdkCompileDashes = "-------------------------------------------------------------------";

// Shortens _List as it reads, which is what ends the loop over "source".
CStr ZdkCompile_GetListPiece(CStr& _List) { return _List.GetStrSep(";"); }

// ---------------------------------------------------------------------------------
// CZdk_Compiler
// ---------------------------------------------------------------------------------
CZdk_Compiler::CZdk_Compiler(int32 _PlatformFlags) : m_PlatformFlags(_PlatformFlags), m_nErrors(0), m_nWarnings(0) {}

int32 CZdk_Compiler::GetPlatformFlags(int32 _Platform)
{
	switch (_Platform)
	{
	case ZDK_PLATFORM_PS2: return PLATFORMFLAG_PS2;
	case ZDK_PLATFORM_GAMECUBE: return PLATFORMFLAG_GAMECUBE;
	default: return 0;
	}
}

void CZdk_Compiler::Execute(CStr _ScriptPath)
{
	// All three folders start equal, but ResolveScriptPath uses only m_ScriptFolder, so later
	// changes to the other two don't move the paths it resolves.
	m_BasePath = _ScriptPath.GetPath();
	m_DestPath = m_BasePath;
	m_ScriptFolder = m_BasePath;
	spCRegistry spScript((CRegistry*)new CRegistry_Dynamic);
	spScript->XRG_Read(_ScriptPath);
	ExecuteScript(spScript);
}

void CZdk_Compiler::ExecuteScript(CRegistry* _pScript)
{
	m_nErrors = 0;
	m_nWarnings = 0;
	for (int i = 0; i < _pScript->GetNumChildren(); i++)
	{
		CRegistry* pChild = _pScript->GetChild(i);
		if (pChild->GetThisName().CompareNoCase("compile") != 0)
			continue;

		CStr StepName = pChild->GetThisValue();
		CStr ClassName = CStr("CZdk_Compile_") + StepName;
		// spObj holds the reference that keeps the step alive; pStep is a plain pointer, valid
		// only within this pass of the loop.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(ClassName.Str());
		CZdk_Compile* pStep = dynamic_cast<CZdk_Compile*>(spObj.Get());
		if (!pStep)
		{
			LogToSystemLog(CStr("WARNING: (CZdk_Compiler::Execute) Compile class %s not found.", ClassName.Str()));
			m_nErrors++;
			continue;
		}

		pStep->m_pOwner = this;
		LogToSystemLog(g_pZdkCompileDashes);
		LogToSystemLog(StepName + "...");
		LogToSystemLog(g_pZdkCompileDashes);
		// Written just before the step runs, so a change an earlier step made to m_BasePath
		// reaches this one.
		pChild->AddKey("basepath", m_BasePath);
		try
		{
			pStep->Execute(pChild);
		}
		catch (CCException&)
		{
			m_nErrors++;
		}
		// Reached after an exception too: a step that counted 2 errors and then threw adds 3.
		m_nErrors += pStep->m_nErrors;
		m_nWarnings += pStep->m_nWarnings;
	}
	LogToSystemLog(g_pZdkCompileDashes);
	LogToSystemLog(CStr("%d errors.", m_nErrors));
	LogToSystemLog(CStr("%d warnings.", m_nWarnings));
}

CStr CZdk_Compiler::ResolveScriptPath(const CStr& _Path) const
{
	// The length test comes first, so the first character is read only from a non-empty path.
	if (!_Path.Len() || _Path.GetDevice().Len() || _Path.Str()[0] == '/' || _Path.Str()[0] == '\\')
		return _Path;
	return m_ScriptFolder + _Path;
}

MRTC_IMPLEMENT_DYNAMIC(CZdk_Compiler, CReferenceCount);
MRTC_IMPLEMENT(CZdk_Compile, CReferenceCount);

// ---------------------------------------------------------------------------------
// CZdk_Compile_FileBrowser
// ---------------------------------------------------------------------------------
void CZdk_Compile_FileBrowser::Execute(CRegistry* _pNode)
{
	CStr BasePath = _pNode->GetValue("basepath");
	_pNode->XRG_LogDump();

	TList_Vector<CStr> lFiles;
	lFiles.SetGrow(128);
	CStr Source = _pNode->GetValue("source");
	CStr Root = _pNode->GetValuei("scandest", 0) ? m_pOwner->m_DestPath : BasePath;
	while (Source.Len())
	{
		CStr Piece = ZdkCompile_GetListPiece(Source);
		bool bRecursive = _pNode->GetValuei("recursive", 0) != 0;
		// Every piece appends to the same list, and a file matched by two patterns is listed
		// twice.
		BrowseDirectory(Root + Piece, lFiles, bRecursive);
	}

	CStr Dest = m_pOwner->m_DestPath + _pNode->GetValue("dest");
	CStr DestFolder = Dest.GetPath();
	if (DestFolder.Len())
		CDiskUtil::CreatePath(DestFolder);
	ProcessFileList(_pNode, lFiles, Dest);
}

void CZdk_Compile_FileBrowser::BrowseDirectory(CStr _Pattern, TList_Vector<CStr> _lFiles, bool _bRecursive)
{
	_Pattern.Trim();
	if (!_Pattern.Len())
		return;
	CStr Folder = _Pattern.GetPath();
	CStr NamePattern = _Pattern.GetFilename();

	CDirectoryNode Dir;
	Dir.ReadDirectory(_Pattern);
	for (int i = 0; i < Dir.GetFileCount(); i++)
		if (!Dir.IsDirectory(i))
			_lFiles.Add(Folder + Dir.GetFileName(i));

	if (!_bRecursive)
		return;
	// A second listing is needed because a name pattern such as "*.tga" would not match ordinary
	// subfolder names.
	CDirectoryNode SubDirs;
	SubDirs.ReadDirectory(Folder + "*.*");
	for (int i = 0; i < SubDirs.GetFileCount(); i++)
	{
		if (!SubDirs.IsDirectory(i))
			continue;
		CStr Name = SubDirs.GetFileName(i);
		// Following these entries would rescan the same folder or climb to its parent without end.
		if (Name == "." || Name == "..")
			continue;
		BrowseDirectory(Folder + Name + "\\" + NamePattern, _lFiles, _bRecursive);
	}
}

void CZdk_Compile_FileBrowser::ProcessFileList(CRegistry* _pNode, TList_Vector<CStr> _lFiles, CStr _Dest)
{
	for (int i = 0; i < _lFiles.Len(); i++)
	{
		CStr File = _lFiles[i];
		CStr Mapped = MapFile(_pNode, File);
		try
		{
			ProcessFile(_pNode, File, Mapped);
		}
		catch (CCException&)
		{
			m_nErrors++;
			LogToSystemLog(CStr("Exception processing file %s, %s", File.Str(), _Dest.Str()));
		}
	}
}

CStr CZdk_Compile_FileBrowser::MapFile(CRegistry* _pNode, const CStr& _File) const
{
	CStr BasePath = _pNode->GetValue("basepath");
	bool bScanDest = _pNode->GetValuei("scandest", 0) != 0;
	// The part of the file below the root it was found under, put under the other root.
	const CStr& FromRoot = bScanDest ? m_pOwner->m_DestPath : BasePath;
	const CStr& ToRoot = bScanDest ? BasePath : m_pOwner->m_DestPath;
	// Only lengths are compared, so _File must begin with FromRoot. With "C:\proj\" (8 characters)
	// and "C:\proj\tex\a.tga" (17), the last 9, "tex\a.tga", go under ToRoot.
	int nRelative = _File.Len() - FromRoot.Len();
	return ToRoot + (nRelative > 0 ? _File.Right(nRelative) : CStr());
}

void CZdk_Compile_FileBrowser::ProcessFile(CRegistry*, CStr, CStr) {}

MRTC_IMPLEMENT(CZdk_Compile_FileBrowser, CZdk_Compile);
