/*
 * Turns a brush model named in the map into a volume that answers inside queries. OnEvalKey looks
 * up the model, OnFinishEvalKeys builds the physics state and visibility box from it, and from
 * then on queries are tested against m_PhysAbsBoundBox. The point and object tests both end in
 * IsBoxInside, so an override of that method changes all three.
 */
#include "WObj_AreaInfo.h"

#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "XRModel.h"

#include <cfloat>

namespace
{
// The flag words of the area's physics state after its primitive list.
constexpr uint16 AREA_PHYSFLAGS = 1;
constexpr uint16 AREA_MEDIUMFLAGS = 0;
constexpr uint16 AREA_OBJECTFLAGS = 0x80;
constexpr uint16 AREA_INTERSECTFLAGS = 0;
} // namespace

void CWObject_AreaInfo::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() != "BSPMODELINDEX")
	{
		CWObject::OnEvalKey(_pKey);
		return;
	}
	CMapData* pMapData = GetMapData();
	// The key's number selects the brush model by name: a value of 3 looks up "$WORLD:3". Index 0
	// means not found, and missing map data is treated the same way.
	const CStr Name("$WORLD:%d", _pKey->GetThisValue().Val_int());
	m_iBSPModel = pMapData ? pMapData->GetResourceIndex_BSPModel(Name.Str()) : 0;
	if (!m_iBSPModel)
		ThrowError("OnEvalKey", "Failed to acquire bsp-model.");
}

void CWObject_AreaInfo::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();
	if (!m_iBSPModel || !m_pWServer)
		return;
	// Only an area that was already given a model has it replaced by the brush; one without stays
	// without and gets no visibility box below.
	if (m_iModel[0])
		m_iModel[0] = int16(m_iBSPModel);

	CWO_PhysicsState State;
	CWO_PhysicsPrim Prim;
	Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, m_iBSPModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	State.AddPhysicsPrim(Prim);
	State.m_PhysFlags = AREA_PHYSFLAGS;
	State.m_MediumFlags = AREA_MEDIUMFLAGS;
	State.m_ObjectFlags = AREA_OBJECTFLAGS;
	State.m_ObjectIntersectFlags = AREA_INTERSECTFLAGS;
	// A refusal is only logged, and the visibility box is still set.
	if (!m_pWServer->Object_SetPhysics(m_iObject, State, m_Pos))
		LogToSystemLog("WARNING: Unable to set area info physics state.");

	CMapData* pMapData = GetMapData();
	CXR_Model* pModel = (m_iModel[0] && pMapData) ? pMapData->GetResource_Model(m_iModel[0]) : nullptr;
	if (pModel)
	{
		CBox3Dfp32 Box;
		pModel->GetBound_Box(Box, nullptr);
		m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
	}
}

CVec3Dfp32 CWObject_AreaInfo::GetNearestPosition(int, const CVec3Dfp32&, const CVec3Dfp32&)
{
	return CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
}

bool CWObject_AreaInfo::IsBoxInside(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	// Overlap is enough, the box need not be contained: with an area from 0 to 100 on each axis, a
	// box from 90 to 150 counts as inside.
	return m_PhysAbsBoundBox.IsOverlapping(CBox3Dfp32(_Min, _Max));
}

bool CWObject_AreaInfo::IsObjectInside(CWObject_CoreData* _pObj)
{
	return _pObj && IsBoxInside(_pObj->m_PhysAbsBoundBox.m_Min, _pObj->m_PhysAbsBoundBox.m_Max);
}

// A point is tested as a box of zero size and so follows the same edge rules as IsBoxInside.
bool CWObject_AreaInfo::IsPositionInside(const CVec3Dfp32& _Pos) { return IsBoxInside(_Pos, _Pos); }

// The returned 1 means that the query was understood; whether something is inside is told only by
// the byte written through m_pParam0.
mint CWObject_AreaInfo::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_AREAINFO_GETNEARESTPOSITION:
		if (_Msg.m_pParam0)
			*static_cast<CVec3Dfp32*>(_Msg.m_pParam0) = GetNearestPosition(_Msg.m_Param1, _Msg.m_VecParam0, _Msg.m_VecParam1);
		return 1;
	case OBJMSG_AREAINFO_ISPOSITIONINSIDE:
		if (_Msg.m_pParam0)
			*static_cast<uint8*>(_Msg.m_pParam0) = IsPositionInside(_Msg.m_VecParam0) ? 1 : 0;
		return 1;
	case OBJMSG_AREAINFO_ISBOXINSIDE:
		if (_Msg.m_pParam0)
			*static_cast<uint8*>(_Msg.m_pParam0) = IsBoxInside(_Msg.m_VecParam0, _Msg.m_VecParam1) ? 1 : 0;
		return 1;
	case OBJMSG_AREAINFO_ISOBJECTINSIDE:
		if (_Msg.m_pParam0)
		{
			// A missing server or object gives null, which IsObjectInside answers with false, so
			// the sender still gets a 0 written.
			CWObject_CoreData* pObj = m_pWServer ? m_pWServer->Object_GetCD(_Msg.m_Param1) : nullptr;
			*static_cast<uint8*>(_Msg.m_pParam0) = IsObjectInside(pObj) ? 1 : 0;
		}
		return 1;
	case OBJMSG_AREAINFO_DEBUGRENDER:
		if (_Msg.m_pParam0 && _Msg.m_pParam1 && m_pWServer)
		{
			// Colour 0 draws nothing. The message then goes on to the base class, whose answer is
			// returned.
			const uint32 Colour = *static_cast<const uint32*>(_Msg.m_pParam0);
			if (Colour)
				m_pWServer->Debug_RenderAABB(m_PhysAbsBoundBox.m_Min, m_PhysAbsBoundBox.m_Max, CPixel32(Colour),
					*static_cast<const fp32*>(_Msg.m_pParam1), true);
		}
		return CWObject::OnMessage(_Msg);
	default:
		return CWObject::OnMessage(_Msg);
	}
}

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_AreaInfo, CWObject);
