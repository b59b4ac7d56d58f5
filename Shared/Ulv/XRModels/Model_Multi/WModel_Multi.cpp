// The multi model: sub-models placed by their own matrices, loaded from the BSP models
// of a compiled world file.
#include "WModel_Multi.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"
#include "WBSPModel.h"
#include "XREngine.h"

// Passes the model calls on to a list of sub-models, each with its own matrix, and fills that list
// from a compiled world file. CreateFromXW calls ReadXW, which appends one model and one unit
// matrix per BSP entry and afterwards replaces matrices from the object attributes. PreRender,
// OnRender and AddToEngine combine the matrix at an index with the caller's, so the two lists must
// stay equally long and in the same order. Single-answer queries go to the first sub-model, which
// makes the file's model order significant.
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Multi, CReferenceCount);

CXR_Model_Multi::CXR_Model_Multi()
{
}

int CXR_Model_Multi::GetParam(int _Param)
{
	return m_lspModels.Len() ? m_lspModels[0]->GetParam(_Param) : 0;
}

void CXR_Model_Multi::SetParam(int _Param, int _Value)
{
	for (int i = 0; i < m_lspModels.Len(); i++)
		m_lspModels[i]->SetParam(_Param, _Value);
}

int CXR_Model_Multi::GetParamfv(int _Param, fp32* _pValues)
{
	return m_lspModels.Len() ? m_lspModels[0]->GetParamfv(_Param, _pValues) : 0;
}

void CXR_Model_Multi::SetParamfv(int _Param, const fp32* _pValues)
{
	for (int i = 0; i < m_lspModels.Len(); i++)
		m_lspModels[i]->SetParamfv(_Param, _pValues);
}

fp32 CXR_Model_Multi::GetBound_Sphere(const CXR_AnimStateRec* _pAnimState)
{
	return m_lspModels.Len() ? m_lspModels[0]->GetBound_Sphere(_pAnimState) : 0.0f;
}

void CXR_Model_Multi::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	if (m_lspModels.Len())
	{
		m_lspModels[0]->GetBound_Box(_Box, _pAnimState);
		return;
	}
	_Box.m_Min = CVec3Dfp32(0, 0, 0);
	_Box.m_Max = CVec3Dfp32(0, 0, 0);
}

void CXR_Model_Multi::PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface* _pViewClip, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags)
{
	for (int i = 0; i < m_lspModels.Len(); i++)
	{
		CMat4Dfp32 WMat;
		// The placement comes first and the world matrix second. With a placement origin of (10,
		// 0, 0) and a world matrix that only moves by (0, 5, 0), the sub-model lands at (10, 5,
		// 0); swapping the factors would go wrong as soon as either matrix rotates.
		m_lPositions[i].Multiply(_WMat, WMat);
		m_lspModels[i]->PreRender(_pEngine, _pViewClip, _pAnimState, WMat, _VMat, _Flags);
	}
}

void CXR_Model_Multi::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags)
{
	for (int i = 0; i < m_lspModels.Len(); i++)
	{
		CMat4Dfp32 WMat;
		m_lPositions[i].Multiply(_WMat, WMat);
		m_lspModels[i]->OnRender(_pEngine, _pRC, _pVBM, _pViewClip, _spWLS, _pAnimState, WMat, _VMat, _Flags);
	}
}

void CXR_Model_Multi::OnPrecache(CXR_Engine* _pEngine)
{
	for (int i = 0; i < m_lspModels.Len(); i++)
		m_lspModels[i]->OnPrecache(_pEngine);
}

CXR_ViewClipInterface* CXR_Model_Multi::View_GetInterface()
{
	for (int i = 0; i < m_lspModels.Len(); i++)
		if (CXR_ViewClipInterface* pView = m_lspModels[i]->View_GetInterface())
			return pView;
	return nullptr;
}

CMat4Dfp32 CXR_Model_Multi::GetAttributePosition(const CRegistry* _pAttribs)
{
	CMat4Dfp32 Pos;
	Pos.Unit();
	if (const CRegistry* pAngles = _pAttribs->FindChild("ANGLES"))
	{
		CVec3Dfp32 Angles;
		Angles.ParseString(pAngles->GetThisValue());
		// Degrees into turns.
		Angles = Angles * 0.0027777778f;
		CMat4Dfp32 Rot;
		Angles.CreateMatrixFromAngles(0, Rot);
		// Only the three rotation rows are copied, so the translation stays zero unless ORIGIN
		// sets it below. Either key may be missing without affecting the other.
		for (int r = 0; r < 3; r++)
			Pos.SetRow(r, Rot.GetRow(r));
	}
	if (const CRegistry* pOrigin = _pAttribs->FindChild("ORIGIN"))
	{
		CVec3Dfp32 Origin;
		Origin.ParseString(pOrigin->GetThisValue());
		Pos.SetRow(3, Origin);
	}
	return Pos;
}

bool CXR_Model_Multi::CreateFromXW(const char* _pFileName)
{
	const CStr FileName(_pFileName ? _pFileName : "");
	if (!FileName.Len() || !CDiskUtil::FileExists(FileName))
		return false;
	try
	{
		ReadXW(FileName);
	}
	catch (CCException& _e)
	{
		// The readers' own faults come back naming the file; the world file's missing
		// entries keep their messages.
		const CStr Message(_e.GetMessage());
		// The comparisons are exact, so these texts must stay the same as those ReadXW throws. A
		// text changed in one place only would be wrapped below instead of passing through
		// unchanged.
		if (Message.Find(FileName.Str()) >= 0 || Message.Compare("BSPMODELS was not a subdir.") == 0 ||
			Message.Compare("BSPMODEL was not a subdir.") == 0 || Message.Compare("No OBJECTATTRIBS entry.") == 0)
			throw;
		// A reader message "Bad data" for the file a.xw becomes "Bad data (a.xw)".
		ThrowError("CreateFromXW", CStr("%s (%s)", Message.Str(), FileName.Str()).Str());
	}
	return m_lspModels.Len() > 0;
}

void CXR_Model_Multi::ReadXW(const CStr& _FileName)
{
	CDataFile DFile;
	DFile.Open(_FileName.Str());

	// Every BSP model of the world; the first is the master of the later ones.
	if (!DFile.GetNext("BSPMODELS"))
		ThrowError("CreateFromXW", "BSPMODELS was not a subdir.");
	// The position is saved before entering the subdirectory, because OBJECTATTRIBS is searched
	// for beside BSPMODELS and not inside it.
	DFile.PushPosition();
	if (!DFile.GetSubDir())
		ThrowError("CreateFromXW", "BSPMODELS was not a subdir.");
	// A plain pointer is enough: the first model is also held by m_lspModels, which keeps it alive
	// while the later ones are created.
	CXR_Model_BSP* pMaster = nullptr;
	while (DFile.GetNext("BSPMODEL"))
	{
		DFile.PushPosition();
		if (!DFile.GetSubDir())
			ThrowError("CreateFromXW", "BSPMODEL was not a subdir.");
		TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
		if (!spModel)
			ThrowMemError("CreateFromXW");
		spModel->Create(0, &DFile, 0, pMaster);
		if (!pMaster)
			pMaster = spModel;
		// Model and matrix are added as a pair to keep the indices in step. The unit matrix
		// remains for a model that no attribute record names.
		m_lspModels.Add(TPtr<CXR_Model>(spModel.Get()));
		CMat4Dfp32 Unit;
		Unit.Unit();
		m_lPositions.Add(Unit);
		DFile.PopPosition();
	}
	DFile.PopPosition();

	// The object attributes place the models.
	if (!DFile.GetNext("OBJECTATTRIBS"))
		ThrowError("CreateFromXW", "No OBJECTATTRIBS entry.");
	// The entry's user data holds the number of records, and its size is the limit checked after
	// each read.
	const int nRecords = DFile.GetUserData();
	const int32 EntrySize = DFile.GetEntrySize();
	TPtr<CCFile> spFile = DFile.GetFile();
	for (int r = 0; r < nRecords; r++)
	{
		spCRegistry spAttribs = new CRegistry_Dynamic;
		if (!spAttribs)
			ThrowMemError("CreateFromXW");
		// The records follow one another in the file, so each is read in full even when it turns
		// out to name no model; otherwise the next read would start in the wrong place.
		spAttribs->Read(spFile);
		// The records must stay inside their entry.
		if (DFile.GetEntryPos() > EntrySize)
			ThrowError("CreateFromXW", "OBJECTATTRIBS records overrun their entry.");
		const CRegistry* pIndex = spAttribs->FindChild("BSPMODELINDEX");
		if (!pIndex)
			continue;
		// An index not below the model count is ignored; a negative one is the list's
		// range error.
		const int iModel = pIndex->GetThisValue().Val_int();
		if (iModel >= m_lspModels.Len())
			continue;
		// When two records name the same model, the later one wins.
		m_lPositions[iModel] = GetAttributePosition(spAttribs);
	}
	DFile.Close();
}

bool CXR_Model_Multi::IsStructureModel(CXR_Model* _pModel)
{
	// The cast gives null for a null pointer as well as for another kind of model, so both answer
	// false.
	CXR_Model_BSP* pBSP = dynamic_cast<CXR_Model_BSP*>(_pModel);
	return pBSP && pBSP->m_lPortalLeaves.Len() > 0;
}

int CXR_Model_Multi::AddToEngine(CXR_Engine* _pEngine, const CMat4Dfp32& _Mat, const CXR_AnimStateRec* _pAnimState, int)
{
	for (int i = 0; i < m_lspModels.Len(); i++)
	{
		CMat4Dfp32 Pos;
		m_lPositions[i].Multiply(_Mat, Pos);
		// The count returned below includes a structure model that is held back here: of three
		// sub-models with one structure model, two are added and 3 is returned. With a null engine
		// nothing is added, but the count is the same.
		if (_pEngine && !IsStructureModel(m_lspModels[i]))
			_pEngine->Render_AddModel(m_lspModels[i], Pos, _pAnimState, XR_MODEL_STANDARD);
	}
	return m_lspModels.Len();
}

CXR_Model* CXR_Model_Multi::GetStructureModel(CMat4Dfp32& _Pos)
{
	for (int i = 0; i < m_lspModels.Len(); i++)
		if (IsStructureModel(m_lspModels[i]))
		{
			// _Pos is written only when a model is found; on a null result the caller's matrix is
			// unchanged.
			_Pos = m_lPositions[i];
			return m_lspModels[i];
		}
	return nullptr;
}
