// The job queue of the compiler window and the dispatch of each queued path by file
// kind: one batch per poll of the modal loop, one job per path, every job under one
// handler of CCException so a failing job is reported and the batch goes on.
#include "ZDK_Win32.h"

#include "MDA_KeyContainer.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MFile_Misc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "Misc/MScript.h"
#include "Raster/MTexture.h"
#include "NameGen.h"
#include "ZDK_Compiler.h"
#include "XMDConv.h"
#include "XTXCompile.h"
#include "XWWorld.h"
#include "XWXMP.h"
#include "ZDK_Reports.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <string>

#include "MBuildrs.h"
#include "MBuildrs_ASE.h"
#include "MBuildrs_XFC.h"
#include "MBuildrs_XTC.h"
#include "MBuildrs_Zdk.h"

namespace
{
const char* const g_pBatchDashes = "-------------------------------------------------------------------";
const char* const g_pJobDashes = "---------------------------------------";
// Deepest folder nesting the texture-script walk follows (a link back to a parent
// folder would otherwise recurse without end).
const int g_MaxFolderDepth = 64;

// Whether two paths name one file: both resolved on disk (without regard to case,
// "\\" and "/" alike) when they exist, else compared as full paths.
bool SameFile(const CStr& _a, const CStr& _b)
{
	auto Normal = [](const CStr& _Path) {
		CStr Resolved;
		if (!MRTC_SystemInfo::OS_ResolvePath(_Path.Str() ? _Path.Str() : "", Resolved))
			Resolved = _Path;
		std::string s = CDiskUtil::GetFullPath(Resolved).Str();
		for (char& c : s)
			if (c == '\\')
				c = '/';
		return s;
	};
	return _a == _b || Normal(_a) == Normal(_b);
}

// Removes trailing "/" and "\" (a folder dropped with its separator), keeping a
// lone root.
CStr StripTrailingSeparators(CStr _Path)
{
	while (_Path.Len() > 1)
	{
		int Last = _Path.Len() - 1;
		char c = _Path.Str()[Last];
		if (c != '/' && c != '\\')
			break;
		_Path = _Path.Left(Last);
	}
	return _Path;
}

// The text before the first "." of a file name.
CStr NameUpToFirstDot(const CStr& _FileName)
{
	int iDot = _FileName.Find(".");
	return (iDot < 0) ? _FileName : _FileName.Left(iDot);
}

// Appends the Targa images under the current folder + _Prefix (a relative folder
// ending in "\", or empty) to the texture and surface trees, depth first.
void CreateTextureScript_r(CKeyContainerNode* _pTexRoot, CKeyContainerNode* _pSurfRoot, const CStr& _Prefix, int _Depth)
{
	if (_Depth > g_MaxFolderDepth)
		ThrowError_static("CreateTextureScript_r", CStr("Folders nested deeper than %d levels: %s", g_MaxFolderDepth, _Prefix.Str()).Str());

	TPtr<CDirectoryNode> spDir = new CDirectoryNode;
	spDir->ReadDirectory(_Prefix + "*.*");
	for (int i = 0; i < spDir->GetFileCount(); i++)
	{
		CStr Name = spDir->GetFileName(i);
		if (spDir->IsDirectory(i))
		{
			if (Name != "." && Name != "..")
				CreateTextureScript_r(_pTexRoot, _pSurfRoot, _Prefix + Name + "\\", _Depth + 1);
			continue;
		}
		if (Name.GetFilenameExtension().UpperCase() != "TGA")
			continue;

		LogToSystemLog(CStr("        ") + _Prefix + Name);
		CStr BaseName = NameUpToFirstDot(Name);
		// A texture container stores names of at most 23 characters: a longer one is
		// shortened here, with a warning, rather than failing the container's build
		// after every image has been read.
		if (BaseName.Len() > CTEXTURE_MAXWRITENAMELEN)
		{
			const CStr Short = BaseName.Left(CTEXTURE_MAXWRITENAMELEN);
			LogToSystemLog(CStr("WARNING: Texture name %s of %s shortened to %s (texture names hold at most %d characters).", BaseName.Str(),
				(_Prefix + Name).Str(), Short.Str(), CTEXTURE_MAXWRITENAMELEN));
			BaseName = Short;
		}

		TPtr<CKeyContainerNode> spTex = new CKeyContainerNode;
		spTex->GetKeys()->AddKey("PATH", _Prefix + Name);
		spTex->GetKeys()->AddKey("NAME", BaseName);
		_pTexRoot->AddChild(spTex);

		TPtr<CKeyContainerNode> spSurf = new CKeyContainerNode;
		spSurf->GetKeys()->AddKey("CLASSNAME", "SURFACE");
		spSurf->GetKeys()->AddKey("NAME", BaseName);
		TPtr<CKeyContainerNode> spLayer = new CKeyContainerNode;
		spLayer->GetKeys()->AddKey("CLASSNAME", "TLAYER");
		spLayer->GetKeys()->AddKey("LAYER", "0");
		spLayer->GetKeys()->AddKey("TEXTURE", BaseName);
		spLayer->GetKeys()->AddKey("FLAGS", "2");
		spSurf->AddChild(spLayer);
		_pSurfRoot->AddChild(spSurf);
	}
}
} // namespace

// ---------------------------------------------------------------------------------
// The batch
// ---------------------------------------------------------------------------------
bool CZdkDlg::IsOpen()
{
	if (m_lJobs.Len())
		RunBatch();
	return CWin32_Dialog::IsOpen();
}

void CZdkDlg::RunBatch()
{
	ControlsToSettings();
	// The time shown to the user is wall-clock time from the monotonic clock: the
	// processor's cycle counter is not steady on every machine (a virtual machine may
	// run it at a rate its calibration does not know), and the profiling scopes keep it.
	const auto Start = std::chrono::steady_clock::now();
	int32 nRunBefore = m_nJobsRun;
	int32 nFailedBefore = m_nJobsFailed;
	if (m_pObserver)
		m_pObserver->OnBatchBegin();

	while (m_lJobs.Len())
	{
		CStr Path = m_lJobs[0];
		if (m_pObserver)
			m_pObserver->OnJobBegin(m_nJobsRun - nRunBefore + 1, m_nJobsRun - nRunBefore + m_lJobs.Len(), Path);
		Convert(Path);
		m_lJobs.Del(0);
	}

	const fp64 Seconds = std::chrono::duration<fp64>(std::chrono::steady_clock::now() - Start).count();
	LogToSystemLog(g_pBatchDashes);
	LogToSystemLog(Zdk_FormatTotalTime(Seconds));
	LogToSystemLog(g_pBatchDashes);
	if (m_pObserver)
		m_pObserver->OnBatchEnd(m_nJobsRun - nRunBefore, m_nJobsFailed - nFailedBefore, Seconds);

	CRegistry* pEnv = m_pSystem ? m_pSystem->GetEnvironment() : nullptr;
	int32 Beep = pEnv ? pEnv->GetValuei("ZDK_BEEP", 1) : 1;
	if (Beep != 0)
	{
		IWin32Backend* pBackend = Win32_GetBackend();
		pBackend->Beep(8000, 300);
		pBackend->MessageBeep(0xFFFFFFFF);
	}
}

// ---------------------------------------------------------------------------------
// One job
// ---------------------------------------------------------------------------------
void CZdkDlg::Convert(CStr _Path)
{
	m_nJobsRun++;
	bool bFailed = false;
	bool bSkipProgress = false;
	try
	{
		if (CSystem* pSystem = MSystem_GetSystem())
		{
			CRegistry* pRegistry = pSystem->GetRegistry();
			pRegistry->CreateDir("ZDK");
			pRegistry->SetKeyi("ZDK\\PLATFORM", m_Settings.m_Platform);
			LogToSystemLog(CStr("Platform %d", pRegistry->GetValuei("ZDK\\PLATFORM", 0)));
		}

		// A drop only delivers what exists; a command line can name anything, so a
		// path that names nothing is reported as missing instead of being dispatched.
		CStr Resolved;
		if (!MRTC_SystemInfo::OS_ResolvePath(_Path.Str() ? _Path.Str() : "", Resolved))
		{
			if (m_pObserver)
				m_pObserver->OnJobMissing(_Path);
			ThrowFileError("CZdkDlg::Convert", _Path.Str(), ENOENT);
		}

		CStr Ext = Zdk_GetJobExtension(_Path);
		if (Ext == "")
		{
			CStr Upper = StripTrailingSeparators(_Path.UpperCase());
			if (Upper.Find("MODELS") >= 0)
				RewriteXMD_r(Upper);
			else if (Upper.Find("PROJECTS") >= 0)
			{
				int32 Lines = 0;
				int32 Bytes = 0;
				CountSourceLines_r(Upper, Lines, Bytes);
				LogToSystemLog(CStr("Total lines %8d, Size %8d", Lines, Bytes));
			}
			else
				Convert_Folder(Upper);
		}
		else if (Ext == "INF")
		{
			LogToSystemLog(g_pJobDashes);
			LogToSystemLog("HDV-Scripts no longer supported.");
			LogToSystemLog("Done.");
		}
		else if (Ext == "MAP" || Ext == "XMP")
			Convert_Map(_Path);
		else if (Ext == "XW")
			Convert_World(_Path);
		else if (Ext == "MPP")
			Convert_BuildScript(_Path);
		else if (Ext == "XTC")
			ConvertXTC(_Path, 0);
		else if (Ext == "XSA")
			Convert_AnimationSet(_Path);
		else if (Ext == "TXT")
			bFailed = !Convert_KeyScript(_Path, bSkipProgress);
		else if (Ext == "XLS")
			PrintProfileXLS(_Path);
		else if (Ext == "NAM")
			Convert_Names(_Path);
		else if (Ext == "XTX")
			Convert_TextureScript(_Path);
		else if (Ext == "XRG")
			bFailed = !Convert_Registry(_Path);
		else
		{
			LogToSystemLog(CStr("Unrecoginized file: ") + _Path);
			// Nothing was done with the path: the run reports it as failed.
			bFailed = true;
		}
	}
	catch (CCException&)
	{
		LogToSystemLog(CStr("Failed to convert: ") + _Path);
		bFailed = true;
	}
	if (bFailed)
		m_nJobsFailed++;
	if (m_pObserver)
		m_pObserver->OnJobEnd(bFailed);
	if (!bSkipProgress)
		MRTC_SetProgress(0.0f);
}

// ---------------------------------------------------------------------------------
// Branches
// ---------------------------------------------------------------------------------
void CZdkDlg::Convert_Folder(const CStr& _UpperPath)
{
	LogToSystemLog(CStr("Creating texture-script for folder ") + _UpperPath);

	TPtr<CKeyContainerNode> spTexRoot = new CKeyContainerNode;
	spTexRoot->GetKeys()->AddKey("CLASSNAME", "XTC");
	spTexRoot->GetKeys()->AddKey("BASEDIR", _UpperPath + "\\");
	TPtr<CKeyContainerNode> spSurfRoot = new CKeyContainerNode;

	CStr Previous = CDiskUtil::GetDir();
	// Listing a folder that cannot be entered would list the current folder instead.
	if (!CDiskUtil::ChangeDir(_UpperPath))
		ThrowError("CZdkDlg::Convert", (CStr("Unable to enter folder ") + _UpperPath).Str());
	try
	{
		CreateTextureScript_r(spTexRoot, spSurfRoot, CStr(), 0);
	}
	catch (CCException&)
	{
		CDiskUtil::ChangeDir(Previous);
		throw;
	}
	CDiskUtil::ChangeDir(Previous);

	spTexRoot->WriteToScript(_UpperPath + ".TXT");
	spSurfRoot->WriteToScript(_UpperPath + "SURF.TXT");
}

void CZdkDlg::Convert_BuildScript(const CStr& _Path)
{
	// The builders register their commands while they live; the locals go in the
	// reverse order of their making.
	TPtr<CDataFileBuilder> spDataFileBuilder = new CDataFileBuilder(_Path.GetPath());
	TPtr<CBuilder_XTC> spXTCBuilder = new CBuilder_XTC(spDataFileBuilder);
	TPtr<CBuilder_Zdk> spZdkBuilder = new CBuilder_Zdk(spDataFileBuilder);
	TPtr<CBuilder_XFC> spXFCBuilder = new CBuilder_XFC(spDataFileBuilder);
	TPtr<CBuilder_ASE> spASEBuilder = new CBuilder_ASE(spDataFileBuilder);

	TList_Vector<uint8> lText;
	try
	{
		lText = CDiskUtil::ReadFileToArray(_Path, FILEMODE_READ | FILEMODE_BINARY);
	}
	catch (std::bad_alloc&)
	{
		ThrowError("Main", "Out of memory.");
	}

	CSystem* pSystem = MSystem_GetSystem();
	if (!pSystem)
		ThrowError("Convert", "No system object.");
	CConsole* pConsole = pSystem->m_spCon;
	if (!pConsole || !pConsole->GetParser())
		ThrowError("Convert", "No console to run the build script on.");

	TPtr<CScript> spScript = pConsole->GetParser()->BuildScript((const char*)lText.GetBasePtr(), lText.Len(), nullptr);
	lText.Clear();
	int32 Instance = spScript->NewInstance();
	spScript->Execute(Instance);
}

bool CZdkDlg::Convert_KeyScript(const CStr& _Path, bool& _bSkipProgress)
{
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	spRoot->ReadFromScript(_Path);
	TPtr<CKeyContainer> spKeys = spRoot->GetKeys();
	int iClass = spKeys->GetKeyIndex("CLASSNAME");
	if (iClass < 0)
	{
		LogToSystemLog("No CLASSNAME in script-root.");
		_bSkipProgress = true;
		return false;
	}
	CStr ClassName = spKeys->GetKeyValue(iClass);
	if (ClassName == "XTC")
		BuildXTC(_Path);
	else if (ClassName == "NODE" || ClassName == "SURFACE")
		BuildWAD(_Path);
	else if (ClassName == "MESHCONVERT")
		CTriangleMesh::Convert(_Path);
	return true;
}

void CZdkDlg::Convert_Names(const CStr& _Path)
{
	TPtr<CNameGen> spNameGen = new CNameGen;
	LogToSystemLog(CStr("Reading ") + _Path);
	spNameGen->ReadDef(_Path);
	spNameGen->Generate(50);
}

void CZdkDlg::Convert_TextureScript(const CStr& _Path)
{
	LogToSystemLog(CStr("Reading ") + _Path);
	spCRegistry spRegistry((CRegistry*)new CRegistry_Dynamic);
	spRegistry->XRG_Read(_Path);
	if (spRegistry->GetNumChildren() != 1)
		return;
	CStr GamePath("nqx1\\");
	if (m_pSystem && m_pSystem->GetEnvironment())
		GamePath = m_pSystem->GetEnvironment()->GetValue("ZDK_GAMEPATH", GamePath, true);
	const CStr ExePath = m_pSystem ? m_pSystem->GetExePath() : CStr();

	CXTXCompiler Compiler(ZdkCompile_GamePath(ExePath, GamePath));
	Compiler.Compile(spRegistry->GetChild(0), _Path);
	// The compile has shown its errors; the job did not do all its work.
	if (Compiler.m_nErrors)
		ThrowError("CZdkDlg::Convert", CStr("%d errors compiling %s", Compiler.m_nErrors, _Path.Str()).Str());
}

bool CZdkDlg::Convert_Registry(const CStr& _Path)
{
	spCRegistry spRegistry((CRegistry*)new CRegistry_Dynamic);
	try
	{
		spRegistry->XRG_Read(_Path);
	}
	catch (CCException&)
	{
		LogToSystemLog(CStr("Invalid XRG '") + _Path + "'.");
	}

	if (spRegistry->GetNumChildren() > 0 && spRegistry->GetName(0) == "ANIMGRAPH")
	{
		Convert_AnimGraph(_Path, spRegistry->GetChild(0));
		return true;
	}

	TPtr<CZdk_Compiler> spCompiler = new CZdk_Compiler(CZdk_Compiler::GetPlatformFlags(m_Settings.m_Platform));
	spCompiler->Execute(_Path);
	// A script whose steps counted errors did not do its work: the driver has logged
	// the count, and the run reports the job as failed.
	return spCompiler->m_nErrors == 0;
}

// ---------------------------------------------------------------------------------
// Worlds
// ---------------------------------------------------------------------------------
int32 CZdkDlg::GetWorldFlags() const
{
	int32 Flags = 0;
	if (m_Settings.m_Platform == ZDK_PLATFORM_PS2)
		Flags |= XW_WORLDFLAGS_PS2;
	if (m_Settings.m_Platform == ZDK_PLATFORM_GAMECUBE)
		Flags |= XW_WORLDFLAGS_GAMECUBE;
	if (m_Settings.m_WorldOption2)
		Flags |= XW_WORLDFLAGS_DEFAULT;
	if (m_Settings.m_bUnifiedLighting)
		Flags |= XW_WORLDFLAGS_UNIFIEDLIGHTING;
	if (!m_Settings.m_bNavGrid)
		Flags |= XW_WORLDFLAGS_NONAVGRID;
	if (!m_Settings.m_bPVS)
		Flags |= XW_WORLDFLAGS_NOPVS;
	if (m_Settings.m_bObjectsOnly)
		Flags |= XW_WORLDFLAGS_OBJECTSONLY;
	Flags |= (m_Settings.m_WorldQuality << 4) & XW_WORLDFLAGS_QUALITYMASK;
	return Flags;
}

int32 CZdkDlg::GetMapFlags() const
{
	int32 Flags = 0;
	if (m_Settings.m_bStructureOnly)
		Flags |= XMP_LOADFLAGS_COPYSTRUCTURE;
	if (m_Settings.m_bNoUserPortals)
		Flags |= XMP_LOADFLAGS_NOUSERPORTALS;
	if (m_Settings.m_bObjectsOnly)
		Flags |= XMP_LOADFLAGS_NOWORLDGEOMETRY;
	return Flags;
}

int32 CZdkDlg::GetLightFlags() const
{
	int32 Flags = 0;
	if (m_Settings.m_LightingOption1)
		Flags |= 0x1;
	if (!m_Settings.m_LightingOption10)
		Flags |= 0x10;
	if (m_Settings.m_LightingOption20)
		Flags |= 0x20;
	if (m_Settings.m_LightingOption2)
		Flags |= 0x2;
	return Flags;
}

TPtr<CXWorld> CZdkDlg::CreateWorld(CStr& _GamePath)
{
	LogToSystemLog(g_pJobDashes);
	TPtr<CXWorld> spWorld = new CXWorld;
	if (!spWorld)
		ThrowError("Convert", "Out of memory.");
	CStr GameName("Quorvel");
	_GamePath = "nqx1\\";
	if (CRegistry* pEnv = m_pSystem ? m_pSystem->GetEnvironment() : nullptr)
	{
		GameName = pEnv->GetValue("ZDK_GAME", GameName, true);
		_GamePath = pEnv->GetValue("ZDK_GAMEPATH", _GamePath, true);
	}
	spWorld->Create(_GamePath, GameName, GetWorldFlags(), true);
	return spWorld;
}

void CZdkDlg::WriteWorld(CXWorld* _pWorld)
{
	LogToSystemLog("Writing: " + _pWorld->m_OutputFile);
	try
	{
		_pWorld->Write();
	}
	catch (CCException&)
	{
		LogToSystemLog("Failed writing: " + _pWorld->m_OutputFile);
		const CStr Out = _pWorld->m_OutputFile;
		_pWorld->m_OutputFile = Out.GetPath() + Out.GetFilenameNoExt() + "_Copy" + ".XW";
		LogToSystemLog("Writing: " + _pWorld->m_OutputFile);
		_pWorld->Write();
	}
}

void CZdkDlg::Convert_Map(const CStr& _Path)
{
	CStr GamePath;
	TPtr<CXWorld> spWorld = CreateWorld(GamePath);
	spWorld->AddMap(_Path, GetMapFlags());

	const CStr ExePath = m_pSystem ? m_pSystem->GetExePath() : CStr();
	const CStr Destination = ZdkCompile_GamePath(ExePath, GamePath) + "Worlds\\" + _Path.GetFilenameNoExt() + ".XW";
	if (SameFile(Destination, _Path))
		ThrowError("Convert", "Destination filename became source name.");
	spWorld->m_BasePath = Destination.GetPath();
	spWorld->m_SourcePath = _Path;
	spWorld->m_OutputFile = Destination;

	spWorld->Compile();
	// The map's own keys may have renamed the output: never over the map.
	if (SameFile(spWorld->m_OutputFile, _Path))
		ThrowError("Convert", "Destination filename became source name.");
	WriteWorld(spWorld);

	if (m_Settings.m_bRenderLighting && !m_Settings.m_bUnifiedLighting)
	{
		spWorld->BuildLight(GetLightFlags(), m_Settings.m_LightmapResolution, m_Settings.m_MultisampleLevel, m_Settings.m_LightGridResolution);
		WriteWorld(spWorld);
	}
	spWorld = nullptr;
	LogToSystemLog("Done.");
}

void CZdkDlg::Convert_World(const CStr& _Path)
{
	CStr GamePath;
	TPtr<CXWorld> spWorld = CreateWorld(GamePath);
	LogToSystemLog("Reading " + _Path);
	spWorld->Read(_Path);

	if (m_Settings.m_bUpdateSurfaces)
		spWorld->UpdateSurfaces();
	else if (m_Settings.m_bUpdateNavGrid)
	{
		spWorld->BuildNavGrid();
		spWorld->BuildNavGraph();
	}
	else
	{
		if (!spWorld->m_lspModels.Len() || !spWorld->m_lspModels[0])
			ThrowError("Convert", ("The world has no BSP models: " + _Path).Str());
		const CXR_BSP_Model& World = *spWorld->m_lspModels[0];
		const bool bLit = World.m_lLightMapInfo.Len() || World.m_lLightVerticesInfo.Len();
		if (bLit && !m_Settings.m_bReRender && !m_Settings.m_bIterateRadiosity)
			spWorld->Light_FinishModels(0);
		else if (m_Settings.m_bIterateRadiosity)
			spWorld->BuildRadiosity(GetLightFlags(), 1, m_Settings.m_LightmapResolution, m_Settings.m_MultisampleLevel);
		else
			spWorld->BuildLight(GetLightFlags(), m_Settings.m_LightmapResolution, m_Settings.m_MultisampleLevel, m_Settings.m_LightGridResolution);
	}

	WriteWorld(spWorld);
	spWorld = nullptr;
	LogToSystemLog("Done.");
}
