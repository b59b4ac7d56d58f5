// The XTX compile: textures into a texture container (and thumbnails beside it),
// surfaces into the run's surface list, model nodes into engine models, each write
// retried while the user asks for it.
#include "XTXCompile.h"

#include "MDA_KeyContainer.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MWin32_Backend.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_Plain.h"
#include "XMDConv.h"
#include "XMDConv_KeyTree.h"
#include "XRSurf.h"

namespace
{
// An empty path answers false, so callers test the length first and leave an empty path empty.
bool EndsWithSeparator(const CStr& _Path)
{
	const int Len = _Path.Len();
	return Len && (_Path.Str()[Len - 1] == '\\' || _Path.Str()[Len - 1] == '/');
}
} // namespace

// An empty game path stays empty, which makes the output paths relative. "C:\Game" becomes
// "C:\Game\", while "C:/Game/" is kept as it is.
CXTXCompiler::CXTXCompiler(CStr _GamePath) : m_GamePath(_GamePath), m_nErrors(0)
{
	if (m_GamePath.Len() && !EndsWithSeparator(m_GamePath))
		m_GamePath += "\\";
	m_spMesh = new CTriangleMesh;
	if (!m_spMesh)
		ThrowMemError_static("CXTXCompiler");
}

CXTXCompiler::~CXTXCompiler()
{
	m_lspSurfaces.Clear();
	m_spMesh = nullptr;
}

void CXTXCompiler::ShowError(const CCException& _Exception)
{
	m_nErrors++;
	Win32_GetBackend()->ShowMessageBox(nullptr, _Exception.GetExceptionText().Str(), "Error", WIN32_MB_OK);
}

// Only a CCException leads to the retry box; any other exception leaves the loop uncounted. Each
// retry runs the whole of _Write again, so the callback must be repeatable.
bool CXTXCompiler::WriteWithRetry(const CStr& _Path, const std::function<void()>& _Write)
{
	for (;;)
	{
		try
		{
			// Creating the folder sits inside the try, so a failure there is offered for retry
			// just like a failed write. A path without a folder part skips it.
			const CStr Folder = _Path.GetPath();
			if (Folder.Len())
				CDiskUtil::CreatePath(Folder);
			_Write();
			return true;
		}
		catch (CCException& _Exception)
		{
			const CStr Text = CStr(_Exception.GetMessage()) + CStr("\n\nCould not write %s\nRetry?", _Path.Str());
			if (Win32_GetBackend()->ShowMessageBox(nullptr, Text.Str(), "Warning", WIN32_MB_YESNO) != WIN32_IDYES)
			{
				// Given up: the output is missing, and the run says so.
				m_nErrors++;
				return false;
			}
		}
	}
}

// ---------------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------------
void CXTXCompiler::Compile(const CRegistry* _pNode, CStr _XTXPath)
{
	// The three compiles catch their own CCExceptions, so this catch serves what the dispatch
	// itself raises.
	try
	{
		Dispatch(_pNode, _XTXPath);
	}
	catch (CCException& _Exception)
	{
		ShowError(_Exception);
	}
}

void CXTXCompiler::Dispatch(const CRegistry* _pNode, const CStr& _XTXPath)
{
	const CStr Name = _pNode->GetThisName();
	if (Name == "SURFACES")
		CompileSurfaces(_pNode, _XTXPath);
	else if (Name == "TEXTURES")
		CompileTextures(_pNode, _XTXPath);
	else if (Name == "XMD")
		CompileModel(_pNode, _XTXPath);
	else if (Name == "MULTIXTX")
	{
		// Textures, then surfaces, then models: a model finds the surfaces of its file.
		static const char* const s_lpPasses[] = {"TEXTURES", "SURFACES", "XMD"};
		// The divisor counts children of every name, while nDone counts only the compiled ones.
		// Four compiled children report 0, 0.25, 0.5 and 0.75; 1 is never reached here.
		const int nChildren = _pNode->GetNumChildren();
		int nDone = 0;
		for (const char* pPass : s_lpPasses)
			for (int i = 0; i < nChildren; i++)
			{
				const CRegistry* pChild = _pNode->GetChild(i);
				// This compares text. A child with another name, a nested MULTIXTX included,
				// matches in no pass and is skipped.
				if (pChild->GetThisName() != pPass)
					continue;
				MRTC_SetProgress(fp32(nDone) / fp32(nChildren));
				nDone++;
				// Comparing pointers is enough here, because pPass was copied from this very
				// array.
				if (pPass == s_lpPasses[0])
					CompileTextures(pChild, _XTXPath);
				else if (pPass == s_lpPasses[1])
					CompileSurfaces(pChild, _XTXPath);
				else
					CompileModel(pChild, _XTXPath);
			}
	}
}

// ---------------------------------------------------------------------------------
// The three compiles
// ---------------------------------------------------------------------------------
void CXTXCompiler::CompileTextures(const CRegistry* _pNode, const CStr& _XTXPath)
{
	try
	{
		const CStr Destination = _pNode->GetValue("DESTINATION", CStr());
		CStr BasePath = _pNode->GetValue("BASEPATH", CStr());
		LogToSystemLog("XTXCompile: Compiling textures...");
		if (BasePath.Len() && !EndsWithSeparator(BasePath))
			BasePath += "\\";

		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		if (!spTC)
			ThrowMemError_static("XTXCompile");
		// BASEPATH is taken relative to the folder of the XTX file, not to the game folder.
		spCTextureContainer_Plain spThumbnails = spTC->XTXCompile(*_pNode, _XTXPath.GetPath() + BasePath);
		spTC->SetSource(_XTXPath);

		// Without textures neither container is written, and this does not count as an error.
		if (spTC->GetNumTextures() == 0)
			return;
		const CStr Path = m_GamePath + Destination;
		// The result can be ignored: a write given up is already counted, and the thumbnails are
		// still tried.
		WriteWithRetry(Path, [&] { spTC->WriteXTC(Path.Str()); });
		if (spThumbnails)
		{
			spThumbnails->SetSource(_XTXPath);
			// The prefix goes on the file name, not the folder: "Textures\Wall.xtc" gives
			// "Textures\T_Wall.xtc".
			const CStr ThumbPath = m_GamePath + Destination.GetPath() + "T_" + Destination.GetFilename();
			WriteWithRetry(ThumbPath, [&] { spThumbnails->WriteXTC(ThumbPath.Str()); });
		}
	}
	catch (CCException& _Exception)
	{
		ShowError(_Exception);
	}
}

void CXTXCompiler::CompileSurfaces(const CRegistry* _pNode, const CStr&)
{
	try
	{
		LogToSystemLog("XTXCompile: Compiling Surfaces...");
		TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
		TPtr<CXW_Surface> spDefault = new CXW_Surface;
		if (!spRoot || !spDefault)
			ThrowMemError_static("XTXCompile");
		CRegistryToKeyTree(_pNode, spRoot);
		CXW_Surface::ParseNode_r(spRoot, spDefault, m_lspSurfaces);
	}
	catch (CCException& _Exception)
	{
		ShowError(_Exception);
	}
}

// One mesh serves every model of the run, so it is emptied first and then given the surfaces
// gathered so far. Surfaces compiled later do not reach this model.
void CXTXCompiler::CompileModel(const CRegistry* _pNode, const CStr& _XTXPath)
{
	try
	{
		LogToSystemLog("XTXCompile: Compiling XMD...");
		// The core keeps its keys through Clear; the models of one run must not share
		// them (the second would carry the first's MODEL, XTXPATH and free keys).
		m_spMesh->Clear();
		// Deleting index 0 until the count is zero avoids stepping an index through a shrinking
		// list.
		while (m_spMesh->m_Keys.GetnKeys())
			m_spMesh->m_Keys.DeleteKey(0);
		for (int i = 0; i < m_lspSurfaces.Len(); i++)
			m_spMesh->AddSourceSurface(m_lspSurfaces[i]);

		// The table is looked for exactly there, two separators after the game folder.
		spCRegistry spTable((CRegistry*)new CRegistry_Dynamic);
		// Any read failure is replaced by one fixed message and ends this model before its compile
		// starts.
		try
		{
			spTable->XRG_Read(m_GamePath + "\\Dev\\jointconversion.xrg");
		}
		catch (CCException&)
		{
			ThrowError_static("Maya import", "Can't read joint conversion table.");
		}
		// The result points into spTable, which must therefore outlive the XTX_Compile call.
		CRegistry* pConvTable = spTable->FindChild("jointconversion");

		const CStr Name = m_spMesh->XTX_Compile(_pNode, _XTXPath.GetPath(), pConvTable);
		m_spMesh->m_Keys.AddKey("XTXPATH", _XTXPath);
		// An empty name means there is no file to write; nothing is counted as an error.
		if (Name.Len())
		{
			const CStr Path = m_GamePath + "Models\\" + Name;
			WriteWithRetry(Path, [&] { m_spMesh->WriteXMD(Path); });
		}
	}
	catch (CCException& _Exception)
	{
		ShowError(_Exception);
	}
}
