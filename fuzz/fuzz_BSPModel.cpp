// Loads the BSP models of a world file (the input bytes as the data file) into
// CXR_Model_BSP, the second one as a sub-model of the first, and walks what was
// loaded: point location through the tree, face enumerations around those points, the
// tree check, face counts and face lists, every vertex buffer built, and the
// spline-brush link context's box enumeration; then a view set up from a point of the
// input, a frame rendered from it into a recording render context, and line traces.
// Loading a bad world must end in a CCException; whatever loads must hold up under
// the walks, the view and the frame.
#include "FuzzTextureContext.h"
#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "Shared/Ulv/XRModels/Model_BSP/BSPViewFrameTrace.h"
#include "WBSPModel.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
fp32 FloatAt(const uint8* _pData, size_t _Size, size_t _Pos)
{
	uint32 Bits = 0;
	for (size_t i = 0; i < 4; i++)
		Bits |= uint32(_Pos + i < _Size ? _pData[_Pos + i] : 0) << (8 * i);
	fp32 f;
	memcpy(&f, &Bits, 4);
	return f;
}

// Queries over a loaded model at points taken from the input.
void Walk(CXR_Model_BSP& _Model, const uint8* _pData, size_t _Size)
{
	CBSP_Tree& Tree = _Model.m_Tree;
	for (int i = 0; i < 8; i++)
	{
		const CVec3Dfp32 p(FloatAt(_pData, _Size, 12 * i), FloatAt(_pData, _Size, 12 * i + 4),
			FloatAt(_pData, _Size, 12 * i + 8));
		Tree.GetLeaf(p);
		Tree.GetPortalLeaf(p);
		Tree.GetStructurePortalLeaf(p);
		Tree.GetFirstSplitNode_Sphere(p, 16.0f);
		// Face enumerations around the point, with every filter; the sphere and the
		// all-faces walks leave their tags for the caller to clear.
		uint16 liEnum[64];
		const CBox3Dfp32 Box(p - CVec3Dfp32(16.0f, 16.0f, 16.0f), p + CVec3Dfp32(16.0f, 16.0f, 16.0f));
		_Model.EnumFaces_Box(1, liEnum, 64, i & 7, -1, -1, Box);
		_Model.EnumFaces_Sphere(1, liEnum, 64, i & 7, -1, -1, p, 16.0f);
		_Model.EnumFaces_Untag();
		_Model.EnumFaces_All(1, liEnum, 64);
		_Model.EnumFaces_Untag();
	}
	Tree.CheckTree_r(1, 0, 0);
	Tree.CountFaces_r(1);
	std::vector<uint16> liFaces(size_t(_Model.m_liFaces.Len()) + 1);
	_Model.GetFaceList_r(1, liFaces.data(), 0, _Model.m_liFaces.Len());
	for (int iPL = 0; iPL < _Model.m_lPortalLeaves.Len(); iPL++)
		if (_Model.m_lPortalLeaves[iPL].m_iNode)
			_Model.GetFaceList_r(_Model.m_lPortalLeaves[iPL].m_iNode, liFaces.data(), 0, _Model.m_liFaces.Len());
	for (int i = 0; i < _Model.GetNumLocal(); i++)
		_Model.CreateVertexBuffer(i);
	if (_Model.m_spSBLink)
	{
		uint16 liIDs[256];
		CBox3Dfp32 Box;
		_Model.GetBound_Box(Box);
		_Model.m_spSBLink->EnumBox(Box, liIDs, 256, nullptr, 0);
	}
}
// A view and a frame from the eye at input bytes 96..107 (the middle of the model's
// box when that point is outside it or no number), looking along +x, and line traces
// between the first points of the input and the eye.
void ViewFrameAndTrace(CXR_Model_BSP& _Model, const uint8* _pData, size_t _Size)
{
	CVec3Dfp32 Eye(FloatAt(_pData, _Size, 96), FloatAt(_pData, _Size, 100), FloatAt(_pData, _Size, 104));
	CBox3Dfp32 Box;
	_Model.GetBound_Box(Box);
	bool bInside = true;
	for (int k = 0; k < 3; k++)
		bInside = bInside && Eye.k[k] >= Box.m_Min.k[k] && Eye.k[k] <= Box.m_Max.k[k]; // false for NaN
	if (!bInside)
		for (int k = 0; k < 3; k++)
		{
			const fp32 Mid = 0.5f * Box.m_Min.k[k] + 0.5f * Box.m_Max.k[k];
			Eye.k[k] = std::isfinite(Mid) ? Mid : 0.0f;
		}
	CVec3Dfp32 lPoints[4];
	for (int i = 0; i < 4; i++)
		lPoints[i] = CVec3Dfp32(FloatAt(_pData, _Size, 12 * i), FloatAt(_pData, _Size, 12 * i + 4), FloatAt(_pData, _Size, 12 * i + 8));
	NTestSupport::BSPViewFrameAndTrace(_Model, Eye, lPoints, 4);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	Fuzz_EnsureModelContexts();
	TList_Vector<uint8> lFile;
	if (_Size)
		lFile.Insertx(0, _pData, int(_Size));
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lFile, FILEMODE_READ | FILEMODE_BINARY);
	CDataFile DFile;
	TPtr<CXR_Model_BSP> spWorld;
	try
	{
		DFile.OpenFileAtStart(spFile);
		if (!DFile.GetNext("BSPMODELS") || !DFile.GetSubDir())
			return 0;
		for (int iModel = 0; iModel < 2 && DFile.GetNext("BSPMODEL"); iModel++)
		{
			if (!DFile.HasSubDir())
				break;
			DFile.PushPosition();
			DFile.GetSubDir();
			TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
			try
			{
				spModel->Create(0, &DFile, 0, spWorld.Get());
				Walk(*spModel, _pData, _Size);
				ViewFrameAndTrace(*spModel, _pData, _Size);
			}
			catch (CCException&)
			{
			}
			DFile.PopPosition();
			if (!iModel)
				spWorld = spModel;
		}
	}
	catch (CCException&)
	{
	}
	return 0;
}
