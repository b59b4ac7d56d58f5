// CXWorld: the world compiler's world, the entry that reads a map into it and the
// compile driver that builds its models, navigation grid and transit zones.
#include "XWWorld.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_StateFolder.h"
#include "MSystem.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "WTriMesh.h"
#include "XRBlockNav.h"
#include "XRNavGraph.h"
#include "XWXMP.h"
#include "ZDK_Compiler.h"

namespace
{
const char* const g_pDashes = "-------------------------------------------------------------------";

// The folder a path names with a trailing separator ("" stays "").
CStr WithSeparator(const CStr& _Folder)
{
	if (!_Folder.Len())
		return _Folder;
	const char c = _Folder.Str()[_Folder.Len() - 1];
	return (c == '/' || c == '\\') ? _Folder : _Folder + "\\";
}

// Whether the environment lets map keys name world files anywhere.
bool AbsoluteXWAllowed()
{
	CSystem* pSystem = MSystem_GetSystem();
	CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	return pEnv && pEnv->GetValuei("ZDK_ALLOW_ABSOLUTE_XW", 0) == 1;
}

// A map's "XW_PATH" or "XW_NAME" value: below the base folder unless the environment
// allows any path.
void CheckXWKey(const char* _pKey, const CStr& _Value)
{
	if (XW_IsNameBelowFolder(_Value) || (_Value.Len() && AbsoluteXWAllowed()))
		return;
	ThrowError_static("CXWorld::Compile",
		CStr("%s \"%s\" must name a file below the game's Worlds folder: absolute paths and \"..\" steps need ZDK_ALLOW_ABSOLUTE_XW=1 in "
			 "the environment.",
			_pKey, _Value.Str())
			.Str());
}
} // namespace

// ---------------------------------------------------------------------------------
// The render capture of a compile phase
// ---------------------------------------------------------------------------------
TPtr<CRenderContextCapture> XW_BeginCapture()
{
	TPtr<CRenderContextCapture> spCapture = new CRenderContextCapture;
	if (!spCapture)
		ThrowMemError_static("XW_BeginCapture");
	spCapture->Create(nullptr, "");
	CRC_Viewport VP;
	VP.SetBackPlane(2048.0f);
	VP.SetFOV(90.0f);
	spCapture->BeginScene(&VP);
	return spCapture;
}

void XW_EndCapture(TPtr<CRenderContextCapture>& _spCapture, const char* _pFileName)
{
	if (!_spCapture)
		return;
	TPtr<CRenderContextCapture> spCapture = _spCapture;
	_spCapture = nullptr;
	spCapture->EndScene();
	if (TPtr<CCaptureBuffer> spBuffer = spCapture->GetCaptureBuffer())
		spBuffer->Write(MRTC_GetStatePath(_pFileName).Str());
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CXWorld::CXWorld() : m_bLandscapeLibLoaded(false), m_Flags(0), m_MapFlags(0)
{
}

CXWorld::~CXWorld()
{
	if (m_bLandscapeLibLoaded)
	{
		try
		{
			MRTC_GetObjectManager()->GetClassRegistry()->UnloadClassLibrary((m_GamePath + "XRLandscape.DLL").Str());
		}
		catch (CCException&)
		{
		}
	}
}

void CXWorld::Create(const CStr& _GamePath, const CStr& _GameName, int32 _Flags, bool _bScanSurfaces)
{
	m_Flags = _Flags;
	CSystem* pSystem = MSystem_GetSystem();
	m_GamePath = WithSeparator(ZdkCompile_GamePath(pSystem ? pSystem->GetExePath() : CStr(), _GamePath));
	m_GameName = _GameName;

	if (_bScanSurfaces)
	{
		LogToSystemLog(g_pDashes);
		LogToSystemLog(CStr("Scanning %s for surfaces...", (m_GamePath + "Surfaces\\").Str()));
		ScanSurfaces_r(m_GamePath + "Surfaces\\");
		LogToSystemLog("Loading textures...");
		ReadTextureContainers_r(m_GamePath + "Textures\\");
		ReadTextureContainers_r(m_GamePath + "Models\\");
		LogToSystemLog(g_pDashes);
	}
	// The landscape classes are linked into the program: no class library is loaded
	// from the game folder (which would run code that came with the content).
}

void CXWorld::AddMap(const CStr& _Path, int _Flags)
{
	m_OutputFile = _Path.GetPath() + _Path.GetFilenameNoExt() + ".XW";
	m_MapFlags = _Flags;
	const CStr Ext = _Path.GetFilenameExtension().UpperCase();
	TPtr<CMAP_Parser> spParser = new CMAP_Parser;
	if (!spParser)
		ThrowMemError_static("CXWorld::AddMap");
	spParser->m_lspSurfaces = m_lspSurfaces; // shared, not copied
	spParser->m_ContentRoot = m_ContentRoot;

	// A map that fails adds nothing: the lists are cut back to their lengths before it.
	const int nModels = m_lspModels.Len();
	const int nAttributes = m_lspObjectAttributes.Len();
	try
	{
		if (Ext == "MAP")
			spParser->Load(_Path, this, _Flags);
		else if (Ext == "XMP")
			spParser->LoadXMP(_Path, this, _Flags & ~XMP_LOADFLAGS_SUBMAP);
		else
			ThrowError_static("AddMap", (CStr("Unsupported file format: ") + _Path).Str());
	}
	catch (...)
	{
		m_lspModels.SetLen(nModels);
		m_lspObjectAttributes.SetLen(nAttributes);
		throw;
	}
}

// ---------------------------------------------------------------------------------
// The compile
// ---------------------------------------------------------------------------------
void CXWorld::Compile()
{
	Compile_NameOutput();
	const int iFirstModel = Compile_TakeOverCompiledWorld();
	Compile_ReadResources();

	TPtr<CRenderContextCapture> spCapture;
	if (!(m_Flags & XW_WORLDFLAGS_NOCAPTURE))
		spCapture = XW_BeginCapture();

	Compile_BuildModels(iFirstModel, spCapture);

	// The navigation grid of a world whose structure is kept comes with that structure.
	if (!(m_Flags & (XW_WORLDFLAGS_OBJECTSONLY | XW_WORLDFLAGS_NONAVGRID)))
	{
		BuildNavGrid();
		BuildNavGraph();
	}

	XW_EndCapture(spCapture, "COMPILE.XSC");

	// The zones take their entities out of the finished world.
	CreateTransitZones();
}

void CXWorld::Compile_NameOutput()
{
	// Map keys may move the output below the base folder: "XW_PATH" changes the folder,
	// "XW_NAME" the file, in entity order.
	for (int i = 0; i < m_lspObjectAttributes.Len(); i++)
	{
		const CRegistry* pEntity = m_lspObjectAttributes[i];
		if (!pEntity)
			continue;
		if (const CRegistry* pPath = pEntity->FindChild("XW_PATH"))
		{
			const CStr Value = pPath->GetThisValue();
			CheckXWKey("XW_PATH", Value);
			m_BasePath = WithSeparator(CDiskUtil::IsAbsolutePath(Value) ? Value : m_BasePath + Value);
			m_OutputFile = m_BasePath + m_OutputFile.GetFilename();
		}
		if (const CRegistry* pName = pEntity->FindChild("XW_NAME"))
		{
			CStr Value = pName->GetThisValue();
			CheckXWKey("XW_NAME", Value);
			if (!Value.GetFilenameExtension().Len())
				Value += ".XW";
			m_OutputFile = CDiskUtil::IsAbsolutePath(Value) ? Value : m_BasePath + Value;
		}
	}
}

int CXWorld::Compile_TakeOverCompiledWorld()
{
	if (!(m_Flags & XW_WORLDFLAGS_OBJECTSONLY))
		return 0;

	if (!CDiskUtil::FileExists(m_OutputFile))
	{
		LogToSystemLog("Compiled world not found: " + m_OutputFile);
		// The map was read without its world geometry, which is now built as well.
		if (m_lspModels.Len() && !m_lspModels[0]->m_lFaces.Len() && m_SourcePath.Len())
		{
			TPtr<CXWorld> spFull = new CXWorld;
			if (!spFull)
				ThrowMemError("Compile");
			spFull->m_lspSurfaces = m_lspSurfaces;
			spFull->m_ContentRoot = m_ContentRoot;
			spFull->AddMap(m_SourcePath, m_MapFlags & ~XMP_LOADFLAGS_NOWORLDGEOMETRY);
			if (!spFull->m_lspModels.Len())
				ThrowError("Compile", ("No world model in " + m_SourcePath).Str());
			m_lspModels[0] = spFull->m_lspModels[0];
		}
		return 0;
	}

	LogToSystemLog("Reading compiled world from: " + m_OutputFile);
	TPtr<CXWorld> spCompiled = new CXWorld;
	if (!spCompiled)
		ThrowMemError("Compile");
	spCompiled->m_GamePath = m_GamePath;
	spCompiled->m_GameName = m_GameName;
	spCompiled->Read(m_OutputFile);
	if (!spCompiled->m_lspModels.Len())
		ThrowError("Compile", ("The compiled world has no models: " + m_OutputFile).Str());

	// The structure comes from the compiled world, the worldspawn keys from the map
	// over the compiled ones.
	if (m_lspModels.Len())
		m_lspModels[0] = spCompiled->m_lspModels[0];
	else
		m_lspModels.Add(spCompiled->m_lspModels[0]);
	if (spCompiled->m_lspObjectAttributes.Len() && spCompiled->m_lspObjectAttributes[0])
	{
		spCRegistry spEntity0 = spCompiled->m_lspObjectAttributes[0]->Duplicate();
		if (m_lspObjectAttributes.Len() && m_lspObjectAttributes[0])
			spEntity0->CopyDir(m_lspObjectAttributes[0], true);
		if (m_lspObjectAttributes.Len())
			m_lspObjectAttributes[0] = spEntity0;
		else
			m_lspObjectAttributes.Add(spEntity0);
	}
	m_spNavGrid = spCompiled->m_spNavGrid;
	m_spNavGraph = spCompiled->m_spNavGraph;
	return 1;
}

void CXWorld::Compile_ReadResources()
{
	const CStr Folder = m_SourcePath.GetPath();
	for (int i = 0; i < m_lspObjectAttributes.Len(); i++)
	{
		const CRegistry* pEntity = m_lspObjectAttributes[i];
		const CRegistry* pKey = pEntity ? pEntity->FindChild("RESOURCES") : nullptr;
		if (!pKey)
			continue;
		LogToSystemLog("INCLUDING RESOURCES:");
		CStr List = pKey->GetThisValue();
		for (;;)
		{
			const bool bLast = List.Find(",") < 0;
			const CStr Name = List.SplitFirst(",");
			const CStr Path = Folder + Name;
			LogToSystemLog("    Including resource: " + Path);
			// A map includes files of its own folder only; a name that leaves it is
			// reported as missing.
			if (XW_IsNameBelowFolder(Name) && CDiskUtil::FileExists(Path))
				m_llResources.Add(CDiskUtil::ReadFileToArray(Path, FILEMODE_READ | FILEMODE_BINARY));
			else
				LogToSystemLog("    WARNING: Resource not found: " + Path);
			if (bLast)
				break;
		}
	}
}

void CXWorld::Compile_BuildModels(int _iFirstModel, CRenderContextCapture* _pCapture)
{
	for (int iModel = _iFirstModel; iModel < m_lspModels.Len(); iModel++)
	{
		CXR_BSP_Model* pModel = m_lspModels[iModel];
		if (!pModel)
			ThrowError("Compile", CStr("Model %d is missing.", iModel).Str());
		pModel->m_spCapture = _pCapture;
		try
		{
			pModel->BuildBSP(m_Flags | (iModel ? XW_WORLDFLAGS_NOTWORLDMODEL : 0));
		}
		catch (CCException&)
		{
			pModel->m_spCapture = nullptr;
			Compile_ReportModel(iModel);
			throw;
		}
		pModel->m_spCapture = nullptr;
	}
}

void CXWorld::Compile_ReportModel(int _iModel)
{
	for (int i = 0; i < m_lspObjectAttributes.Len(); i++)
	{
		const CRegistry* pEntity = m_lspObjectAttributes[i];
		if (!pEntity || pEntity->GetValuei("BSPMODELINDEX", -1) != _iModel)
			continue;
		LogToSystemLog(CStr("Exception in BuildBSP in model %d, entity %d", _iModel, i));
		for (int k = 0; k < pEntity->GetNumChildren(); k++)
			LogToSystemLog(CStr("        %s, %s", pEntity->GetName(k).Str(), pEntity->GetValue(k).Str()));
		return;
	}
	LogToSystemLog(CStr("Exception in BuildBSP in model %d, unknown entity.", _iModel));
}

// ---------------------------------------------------------------------------------
// The server registry and the timing report
// ---------------------------------------------------------------------------------
spCRegistry CXWorld::ReadServerReg()
{
	const CStr GameFile = m_GamePath + m_GameName + ".XRG";
	if (!CDiskUtil::FileExists(GameFile))
		ThrowError("ReadServerReg", ("Game registry doesn't exist. (" + GameFile + ")").Str());
	LogToSystemLog("Reading game registry " + GameFile);
	spCRegistry spGame = new CRegistry_Dynamic;
	if (!spGame)
		ThrowMemError("ReadServerReg");
	spGame->XRG_Read(GameFile);
	const CRegistry* pKey = spGame->FindChild("SERVERREG");
	if (!pKey)
		ThrowError("ReadServerReg", ("No SERVERREG key in game registry. (" + GameFile + ")").Str());

	const CStr ServerFile = m_GamePath + pKey->GetThisValue() + ".XRG";
	LogToSystemLog("Reading server registry " + ServerFile);
	spCRegistry spServer = new CRegistry_Dynamic;
	if (!spServer)
		ThrowMemError("ReadServerReg");
	spServer->XRG_Read(ServerFile);
	return spServer;
}

void CXWorld::Light_FinishModels(int32 _Arg)
{
	for (int i = 0; i < m_lspModels.Len(); i++)
		if (m_lspModels[i])
			m_lspModels[i]->Light_Finish(_Arg);
}
