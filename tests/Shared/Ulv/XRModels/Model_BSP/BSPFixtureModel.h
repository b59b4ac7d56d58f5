// A BSP world model filled from a fixture world's records, as loading and the post-read
// steps the views need would fill it, and cameras for view setups. Shared by the view
// tests and the view benchmark.
#ifndef BSPFIXTUREMODEL_H
#define BSPFIXTUREMODEL_H

#include "WBSPModel.h"
#include "WorldFixture.h"

#include <vector>

namespace NBSPViewTest
{
// A built model without its visibility data: no portal leaves, portals or PVS, and no
// node that names a portal leaf.
inline void RemovePortalLeaves(NWorldFixture::CBuiltModel& _M)
{
	_M.m_lPortalLeaves.clear();
	_M.m_lPortals.clear();
	_M.m_liPortals.clear();
	_M.m_lPVS.clear();
	for (CBSP_Node& N : _M.m_lNodes)
		N.m_Flags &= ~(XW_NODE_LEAF | XW_NODE_STRUCTURE);
}

// The model's members from the records of a built fixture model.
inline void FillModel(CXR_Model_BSP& _Model, const NWorldFixture::CBuiltModel& _M)
{
	auto Copy = [](auto& _Dst, const auto& _Src) {
		_Dst.SetLen(int(_Src.size()));
		for (size_t i = 0; i < _Src.size(); i++)
			_Dst[int(i)] = _Src[i];
	};
	Copy(_Model.m_lPlanes, _M.m_lPlanes);
	Copy(_Model.m_lVertices, _M.m_lVertices);
	_Model.m_liVertices.SetLen(int(_M.m_liVertices.size()));
	for (size_t i = 0; i < _M.m_liVertices.size(); i++)
		_Model.m_liVertices[int(i)] = uint16(_M.m_liVertices[i]);
	Copy(_Model.m_lNodes, _M.m_lNodes);
	Copy(_Model.m_lPortalLeaves, _M.m_lPortalLeaves);
	Copy(_Model.m_lPortals, _M.m_lPortals);
	Copy(_Model.m_liPortals, _M.m_liPortals);
	Copy(_Model.m_lPVS, _M.m_lPVS);
	_Model.m_lMediums.SetLen(int(_M.m_lMediums.size()));
	for (size_t i = 0; i < _M.m_lMediums.size(); i++)
		_Model.m_lMediums[int(i)] = _M.m_lMediums[i];
	Copy(_Model.m_lLightVolumeInfo, _M.m_lLightVolumeInfo);
	Copy(_Model.m_lLightVolume, _M.m_lLightVolume);
	_Model.m_spLightOcttree = _M.m_spOcttree;
	// Portal boxes, as loading computes them.
	for (int p = 0; p < _Model.m_lPortals.Len(); p++)
	{
		CBSP_Portal& Portal = _Model.m_lPortals[p];
		const CVec3Dfp32& v0 = _Model.m_lVertices[_Model.m_liVertices[Portal.m_iiVertices]];
		Portal.m_BoundBox = CBox3Dfp32(v0, v0);
		for (int k = 1; k < Portal.m_nVertices; k++)
			Portal.m_BoundBox.Expand(_Model.m_lVertices[_Model.m_liVertices[Portal.m_iiVertices + k]]);
	}
	_Model.InitializeListPtrs();
	_Model.PostRead_StructureLeaves();
	_Model.PostRead_LightVolumes();
	_Model.m_BoundRadius = 100000.0f;
	_Model.Create_ViewInstances(_Model.m_lPortalLeaves.Len() ? 8 : 1);
	_Model.InitializeListPtrs();
}

// A model of one room and no portal leaves.
inline TPtr<CXR_Model_BSP> NewModelWithoutPortalLeaves()
{
	NWorldFixture::CWorldDesc One;
	One.AddRoom(CVec3Dfp32(0, 0, 0), CVec3Dfp32(256, 256, 256));
	NWorldFixture::CWorldFixture W(One);
	NWorldFixture::CBuiltModel Built = W.m_lModels[0];
	RemovePortalLeaves(Built);
	TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
	FillModel(*spModel, Built);
	return spModel;
}

// A camera at _Eye looking along the horizontal world direction _Fwd (world z up), as
// the world-to-view matrix view setups take (view x right, y down, z forward).
inline CMat4Dfp32 CameraLooking(const CVec3Dfp32& _Eye, CVec3Dfp32 _Fwd)
{
	_Fwd.Normalize();
	const CVec3Dfp32 Down(0, 0, -1);
	CVec3Dfp32 Right;
	Down.CrossProduct(_Fwd, Right);
	Right.Normalize();
	CVec3Dfp32 Down2;
	_Fwd.CrossProduct(Right, Down2);
	CMat4Dfp32 CamToWorld;
	CamToWorld.Unit();
	for (int c = 0; c < 3; c++)
	{
		CamToWorld.k[0][c] = Right.k[c];
		CamToWorld.k[1][c] = Down2.k[c];
		CamToWorld.k[2][c] = _Fwd.k[c];
		CamToWorld.k[3][c] = _Eye.k[c];
	}
	CMat4Dfp32 WorldToView;
	CamToWorld.InverseOrthogonal(WorldToView);
	return WorldToView;
}
// The same along +x (_Axis 0) or +y (_Axis 1).
inline CMat4Dfp32 CameraAt(const CVec3Dfp32& _Eye, int _Axis = 0)
{
	return CameraLooking(_Eye, _Axis == 0 ? CVec3Dfp32(1, 0, 0) : CVec3Dfp32(0, 1, 0));
}

// The benchmarks' world: 64 box rooms (4 x 4 on each of 4 floors, 224 units wide, 256
// apart, so 32-unit walls lie between them), joined on each floor by 64 x 128
// doorways along x and y; no PVS. Each room and doorway box goes to _pLeafBoxes too
// when given.
inline NWorldFixture::CWorldDesc RoomGridDesc(std::vector<CBox3Dfp32>* _pLeafBoxes = nullptr)
{
	constexpr fp32 ROOM = 224.0f, PITCH = 256.0f;
	NWorldFixture::CWorldDesc Desc;
	auto Add = [&](const CVec3Dfp32& _Min, const CVec3Dfp32& _Max) {
		Desc.AddRoom(_Min, _Max);
		if (_pLeafBoxes)
			_pLeafBoxes->push_back(CBox3Dfp32(_Min, _Max));
	};
	for (int z = 0; z < 4; z++)
		for (int y = 0; y < 4; y++)
			for (int x = 0; x < 4; x++)
			{
				const CVec3Dfp32 Min(fp32(x) * PITCH, fp32(y) * PITCH, fp32(z) * PITCH);
				Add(Min, Min + CVec3Dfp32(ROOM, ROOM, ROOM));
				if (x < 3)
					Add(Min + CVec3Dfp32(ROOM, 80, 0), Min + CVec3Dfp32(PITCH, 144, 128));
				if (y < 3)
					Add(Min + CVec3Dfp32(80, ROOM, 0), Min + CVec3Dfp32(144, PITCH, 128));
			}
	Desc.m_bPVS = false;
	return Desc;
}
} // namespace NBSPViewTest

#endif
