// Debugging markers: the coordinate-system cross and the coloured line, both gone
// after 300 ticks.
#include "WObj_System.h"

#include "Client/WClient.h"
#include "Server/WServer.h"
#include "WMapData.h"

#include "MFile.h"
#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "XRAnimState.h"
#include "XREngine.h"

#include <cmath>

// Puts two short-lived debugging objects into the world and takes them out again by age. The cross
// counts down on the server and separately on the client, so neither side relies on the other to
// remove it. The line gets its model when it is created, and a later OBJMSG_LINE_PLACE gives it
// position, length and colour. Length and colour travel packed in the animation fields, and
// OnClientRender unpacks them; a zero length draws nothing.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_CoordinateSystem, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Line, CWObject_Model);

namespace
{
int ModelIndex(CMapData* _pMapData, const char* _pName)
{
	return _pMapData ? _pMapData->GetResourceIndex_Model(_pName) : 0;
}
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_CoordinateSystem
// ---------------------------------------------------------------------------------
CWObject_CoordinateSystem::CWObject_CoordinateSystem() : m_LifeTicks(CWO_MARKER_LIFETICKS) {}

void CWObject_CoordinateSystem::OnCreate()
{
	MRTC_ProfileScope Scope("CWObject_CoordinateSystem::OnCreate");
	CWObject::OnCreate();
	SetModel(0, ModelIndex(GetMapData(), "CoordSys"));
	m_LifeTicks = CWO_MARKER_LIFETICKS;
}

void CWObject_CoordinateSystem::OnRefresh()
{
	// The test for zero keeps a marker loaded with no ticks left from counting past it. From 300,
	// the 300th refresh reaches 0 and destroys the object in that same call.
	if (m_LifeTicks != 0)
		m_LifeTicks--;
	if (m_LifeTicks == 0 && m_pWServer)
		m_pWServer->Object_Destroy(m_iObject);
}

void CWObject_CoordinateSystem::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnSave(_pFile, _pMapData, _Flags);
	// Written after the base data; OnLoad has to read in the same order.
	_pFile->WriteLE(m_LifeTicks);
}

void CWObject_CoordinateSystem::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject_Model::OnLoad(_pFile, _pMapData, _Flags);
	_pFile->ReadLE(m_LifeTicks);
}

void CWObject_CoordinateSystem::OnIncludeClass(CMapData* _pMapData, CWorld_Server*) { ModelIndex(_pMapData, "CoordSys"); }

void CWObject_CoordinateSystem::OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	CWObject::OnClientCreate(_pObj, _pWClient);
	_pObj->m_iModel[0] = int16(ModelIndex(_pWClient->GetMapData(), "CoordSys"));
	// The client keeps its own countdown here, which OnClientExecute runs without a tick count
	// from the server.
	_pObj->m_Data[0] = CWO_MARKER_LIFETICKS;
}

void CWObject_CoordinateSystem::OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (_pObj->m_Data[0] > 0)
		_pObj->m_Data[0]--;
	if (_pObj->m_Data[0] <= 0)
		_pWClient->ClientObject_Destroy(_pObj->m_iObject);
}

// ---------------------------------------------------------------------------------
// CWObject_Line
// ---------------------------------------------------------------------------------
void CWObject_Line::OnCreate()
{
	CWObject::OnCreate();
	SetModel(0, ModelIndex(GetMapData(), "Line"));
}

mint CWObject_Line::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_LINE_PLACE)
		return CWObject_Model::OnMessage(_Msg);

	const CVec3Dfp32 A = _Msg.m_VecParam0;
	const CVec3Dfp32 B = _Msg.m_VecParam1;
	const CVec3Dfp32 D = B - A;
	CMat4Dfp32 Mat = m_Pos;
	CVec3Dfp32 x = D;
	x.Normalize();
	// A line of no length has no direction: it keeps its rotation.
	if (x.LengthSqr() > 0.0f)
	{
		const CVec3Dfp32 U = (std::fabs(D.z) < 0.99f) ? CVec3Dfp32(0.0f, 0.0f, 1.0f) : CVec3Dfp32(0.0f, 1.0f, 0.0f);
		CVec3Dfp32 y, z;
		U.CrossProduct(x, y);
		y.Normalize();
		x.CrossProduct(y, z);
		Mat.SetRow(0, x);
		Mat.SetRow(1, y);
		Mat.SetRow(2, z);
	}
	Mat.SetRow(3, A);
	if (m_pWServer)
		m_pWServer->Object_SetPosition_2(m_iObject, Mat, true);

	const fp32 L = (A - B).Length();
	// Length is stored in sixteenths. Just under 2048 gives 32767, the top of int16, while 2048 *
	// 16 = 32768 would not fit. A line that is too long keeps its earlier length but still takes
	// the new position and colour.
	if (L >= 2048.0f)
		ConsoleWriteL("Line is too long");
	else
		m_iAnim0 = int16(WObj_TruncToInt(fp64(L) * 16.0));
	const uint32 Color = uint32(_Msg.m_Param0);
	// The colour is split over two 16-bit fields: 0x80FF4020 becomes 0x80FF and 0x4020.
	m_iAnim1 = int16(uint16(Color >> 16));
	m_iAnim2 = int16(uint16(Color & 0xFFFF));
	m_DirtyMask |= CWO_DIRTYMASK_ANIM;
	return 0;
}

void CWObject_Line::OnRefresh()
{
	MRTC_ProfileScope Scope("CWObject_Line::OnRefresh");
	if (m_pWServer && GetAnimTick(m_pWServer) >= fp32(CWO_MARKER_LIFETICKS))
		Destroy();
}

void CWObject_Line::OnIncludeClass(CMapData* _pMapData, CWorld_Server*) { ModelIndex(_pMapData, "Line"); }

void CWObject_Line::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	// The base handler passes game tick minus creation tick to the model instances; this step
	// takes one tick off that age per refresh.
	_pObj->m_CreationGameTick += 1.0f;
	CWObject_Model::OnClientRefresh(_pObj, _pWClient);
}

void CWObject_Line::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	MRTC_ProfileScope Scope("CWObject_Line::OnClientRender");
	CMapData* pMapData = _pWClient->GetMapData();
	CXR_Model* pModel = (pMapData && _pObj->m_iModel[0] > 0) ? pMapData->GetResource_Model(_pObj->m_iModel[0]) : nullptr;
	if (_pObj->m_iAnim0 == 0 || !pModel)
		return;
	CXR_AnimStateRec State(fp32(_pObj->m_iAnim0) / 16.0f, 0, 0, &_pObj->m_lspClientObj[0], _pObj->m_iObject);
	State.m_spModelInstance = _pObj->m_lspModelInstances[0];
	// Going through uint16 prevents sign extension: a low half of 0xC020 would otherwise fill the
	// upper 16 bits with ones.
	uint32 Color = (uint32(uint16(_pObj->m_iAnim1)) << 16) | uint32(uint16(_pObj->m_iAnim2));

	const int Left = WObj_TruncToInt(fp64(CWO_MARKER_LIFETICKS) - fp64(_pObj->GetAnimTick(_pWClient)));
	if (Left <= 0)
		return;
	// Scales the alpha byte and leaves the other three alone: alpha 200 with Left at half of
	// CWO_LINE_FADETICKS becomes 100.
	if (Left < CWO_LINE_FADETICKS)
		Color = (Color & 0x00FFFFFFu) | (((Color >> 24) * uint32(Left) / CWO_LINE_FADETICKS) << 24);
	State.m_Data[0] = int32(Color);
	_pEngine->Render_AddModel(pModel, _pObj->m_LinkedPos, &State, XR_MODEL_STANDARD);
}
