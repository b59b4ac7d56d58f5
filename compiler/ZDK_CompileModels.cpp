// The model steps of compile scripts:
//   CompileModels  compiles XTX scripts (textures, surfaces, models) into the game
//                  folder under the destination path ("ZDK_GAMEPATH", "nqx1\").
//   RewriteXMD     re-saves engine models with a chosen subset and order of their
//                  levels of detail ("LODSELECT_<models in the chain>") and every
//                  surface resolved for "surfoptions" and "surfcaps".
#include "ZDK_Compiler.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MSystem.h"
#include "Misc/MPlatform.h"
#include "Misc/MRegistry.h"
#include "WTriMesh.h"
#include "XRSkeleton.h"
#include "XRSurf.h"
#include "XTXCompile.h"

#include <set>

CStr ZdkCompile_GamePath(const CStr& _Folder, const CStr& _GamePath)
{
	// Folders of settings that start at the root stand for the drive-based paths of
	// the original system and are used as they are.
	if (CDiskUtil::IsAbsolutePath(_GamePath))
		return _GamePath;
	return _Folder + _GamePath;
}

// ---------------------------------------------------------------------------------
// CZdk_Compile_CompileModels
// ---------------------------------------------------------------------------------
class CZdk_Compile_CompileModels : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry*, CStr _File, CStr) override
	{
		CSystem* pSystem = MSystem_GetSystem();
		CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
		if (!pEnv)
			ThrowError("ProcessFile", "No system");

		LogToSystemLog(CStr("Reading ") + _File);
		spCRegistry spScript((CRegistry*)new CRegistry_Dynamic);
		spScript->XRG_Read(_File);
		// The script's own keys say where its outputs go; the mapped file is not used.
		if (spScript->GetNumChildren() != 1)
			return;
		CXTXCompiler Compiler(ZdkCompile_GamePath(m_pOwner->m_DestPath, pEnv->GetValue("ZDK_GAMEPATH", CStr("nqx1\\"))));
		Compiler.Compile(spScript->GetChild(0), _File);
		m_nErrors += Compiler.m_nErrors;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_CompileModels, CZdk_Compile_FileBrowser);

// ---------------------------------------------------------------------------------
// CZdk_Compile_RewriteXMD
// ---------------------------------------------------------------------------------
class CZdk_Compile_RewriteXMD : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

	typedef TPtr<CXR_Model_TriangleMesh> spCModel;

	// Model _iModel of the chain of a fresh read of _File (for a model selected twice:
	// each place of the chain written holds a model of its own).
	static spCModel ReadChainModel(const CStr& _File, int _iModel)
	{
		spCModel spFresh = new CXR_Model_TriangleMesh;
		if (!spFresh)
			ThrowError_static("ProcessFile", "Out of memory.");
		spFresh->Create(nullptr);
		spFresh->Read(_File);
		spCModel spModel = _iModel ? spFresh->m_lspLOD[_iModel - 1] : spFresh;
		spFresh->m_lspLOD.Clear();
		return spModel;
	}

	// The chain as read rebuilt from a selection: the first selected model is written,
	// with the skeleton of the model read, and the others become its levels of detail
	// in the order given, each with the level-of-detail value it had.
	static spCModel SelectLODs(const spCModel& _spRead, const CStr& _File, const TList_Vector<int>& _liSelect)
	{
		TList_Vector<spCModel> lspChain;
		TList_Vector<fp32> lValues;
		TList_Vector<bool> lbTaken;
		lspChain.Add(_spRead);
		lValues.Add(0.0f);
		for (int l = 0; l < _spRead->m_lspLOD.Len(); l++)
		{
			lspChain.Add(_spRead->m_lspLOD[l]);
			lValues.Add(l < _spRead->m_lLODBias.Len() ? _spRead->m_lLODBias[l] : 0.0f);
		}
		lbTaken.SetLen(lspChain.Len());
		for (int i = 0; i < lbTaken.Len(); i++)
			lbTaken[i] = false;
		_spRead->m_lspLOD.Clear();

		TList_Vector<spCModel> lspSelected;
		for (int i = 0; i < _liSelect.Len(); i++)
		{
			const int iModel = _liSelect[i];
			lspSelected.Add(lbTaken[iModel] ? ReadChainModel(_File, iModel) : lspChain[iModel]);
			lbTaken[iModel] = true;
		}

		spCModel spWritten = lspSelected[0];
		spWritten->m_spSkeleton = _spRead->m_spSkeleton;
		spWritten->m_lspLOD.Clear();
		spWritten->m_lLODBias.Clear();
		for (int i = 1; i < lspSelected.Len(); i++)
		{
			spWritten->m_lspLOD.Add(lspSelected[i]);
			spWritten->m_lLODBias.Add(lValues[_liSelect[i]]);
		}
		return spWritten;
	}

	// Every surface of the model replaced by its version for the options and
	// capabilities (and on the PlayStation 2 by its optimized version when it has one).
	// Surfaces in _Resolved are results already (the levels of detail share the base
	// model's list) and stay. Returns how many surfaces need capabilities that _Caps
	// lacks (each logged; they are written all the same).
	static int ResolveSurfaces(CXR_Model_TriangleMesh* _pModel, int _Options, int _Caps, int _Platform, std::set<CXW_Surface*>& _Resolved)
	{
		int nMismatches = 0;
		for (int i = 0; i < _pModel->m_lspSurfaces.Len(); i++)
		{
			if (_Resolved.count(_pModel->m_lspSurfaces[i].Get()))
				continue;
			TPtr<CXW_Surface> spSurface = ZdkCompile_ResolveSurface(_pModel->m_lspSurfaces[i], _Options, _Caps);
			const uint32 Requirements = uint16(spSurface->m_Requirements);
			if (Requirements & ~uint32(_Caps))
			{
				LogToSystemLog(CStr("Surfcaps requirement mismatch on surface '%s' 0x%.8x != 0x%.8x", spSurface->m_Name.Str(),
					Requirements, uint32(_Caps)));
				nMismatches++;
			}
			if (_Platform == ZDK_PLATFORM_PS2)
				if (TPtr<CXW_Surface> spPS2 = spSurface->Optimize())
					spSurface = spPS2;
			_pModel->m_lspSurfaces[i] = spSurface;
			_Resolved.insert(spSurface.Get());
		}
		return nMismatches;
	}

public:
	void ProcessFile(CRegistry* _pNode, CStr _File, CStr _MappedFile) override
	{
		spCModel spModel = new CXR_Model_TriangleMesh;
		if (!spModel)
			ThrowError("ProcessFile", "Out of memory.");
		LogToSystemLog(CStr("    Processing ") + _File);
		spModel->Create(nullptr);
		spModel->Read(_File);

		// The selection for this many models in the chain, else for fewer.
		const int nChain = 1 + spModel->m_lspLOD.Len();
		CStr Selection;
		for (int n = nChain; n >= 1 && !Selection.Len(); n--)
			Selection = _pNode->GetValue(CStr("LODSELECT_%d", n).Str(), CStr());

		TList_Vector<int> liSelect;
		CStr Unread = Selection;
		while (Unread.Len())
		{
			const CStr Piece = Unread;
			const int iModel = Unread.GetStrSep(",").Val_int();
			if (iModel < 0 || iModel >= nChain)
				ThrowError("ProcessFile", CStr("Invalid LOD index specified in %s", Piece.Str()).Str());
			liSelect.Add(iModel);
		}
		spCModel spWritten = liSelect.Len() ? SelectLODs(spModel, _File, liSelect) : spModel;

		const int Options = _pNode->GetValuei("surfoptions", 0);
		const int Caps = ZdkCompile_GetSurfaceCaps(_pNode);
		CSystem* pSystem = MSystem_GetSystem();
		if (!pSystem || !pSystem->GetRegistry())
			ThrowError("ProcessFile", "No system.");
		const int Platform = pSystem->GetRegistry()->GetValuei("ZDK\\PLATFORM", 0);
		std::set<CXW_Surface*> Resolved;
		// A capability mismatch is written anyway and counted as a warning of the step.
		m_nWarnings += ResolveSurfaces(spWritten, Options, Caps, Platform, Resolved);
		for (int l = 0; l < spWritten->m_lspLOD.Len(); l++)
			m_nWarnings += ResolveSurfaces(spWritten->m_lspLOD[l], Options, Caps, Platform, Resolved);

		try
		{
			if (_MappedFile.GetPath().Len())
				CDiskUtil::CreatePath(_MappedFile.GetPath());
			spWritten->Write(_MappedFile);
		}
		catch (CCException&)
		{
			m_nErrors++;
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_RewriteXMD, CZdk_Compile_FileBrowser);
