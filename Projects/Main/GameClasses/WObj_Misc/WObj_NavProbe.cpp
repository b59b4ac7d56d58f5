// Two small tools: the navigation probe, a debugging object that walks a node path of
// the world's path finding portal by portal, dropping coordinate-system markers and
// logging each step; and the floating number, which shows an integer rising and
// fading in the world and removes itself after five seconds.
#include "WObj_Misc.h"
#include "WObj_MiscSupport.h"

#include "Client/WClient.h"
#include "Server/WServer_Core.h"

#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Font.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "Raster/MXR_VBManager.h"

#include <algorithm>
#include <cmath>

using namespace NWObjMisc;

// Walks a probe along a node path on the server, and shows a short-lived number on the clients.
// For the probe, a move message stores the destination and the node list, and each refresh then
// uses them: on reaching a waypoint it picks the next one and sets the velocity, and otherwise it
// just keeps moving. For the number, the object's client render passes a font to the model through
// the animation state, and the model draws the text from that state's values.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_NavigationProbe, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Number, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Number, CReferenceCount);

namespace
{
CStr VecText(const CVec3Dfp32& _v) { return CStr("(%.3f, %.3f, %.3f)", _v.x, _v.y, _v.z); }
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_NavigationProbe
// ---------------------------------------------------------------------------------
CWObject_NavigationProbe::CWObject_NavigationProbe()
	: m_PathPos(0), m_Waypoint(0.0f, 0.0f, 0.0f), m_Destination(0.0f, 0.0f, 0.0f)
{
}

void CWObject_NavigationProbe::OnCreate()
{
	ConsoleWriteL("(CWObject_NavigationProbe::OnCreate)");
	CWObject_Model::OnCreate();
	SetModel(0, ModelIndex(GetMapData(), "NAVPROBE"));
	m_PathPos = 0;
	if (!m_iModel[0])
		ConsoleWriteL("(CWObject_NavigationProbe::OnCreate) No model found.");
}

void CWObject_NavigationProbe::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Model::OnIncludeClass(_pMapData, _pWServer);
	ModelIndex(_pMapData, "NAVPROBE");
}

// Null when the object is not on a core server, or when there is no map data, no world model or a
// world model without path finding. A dynamic_cast of a null pointer gives null, so a missing
// server needs no test of its own.
CWO_ProbePathInterface* CWObject_NavigationProbe::GetPathInterface()
{
	CWorld_ServerCore* pCore = dynamic_cast<CWorld_ServerCore*>(m_pWServer);
	CMapData* pMapData = GetMapData();
	if (!pCore || !pMapData || pCore->m_iWorldModel <= 0)
		return nullptr;
	return dynamic_cast<CWO_ProbePathInterface*>(pMapData->GetResource_Model(pCore->m_iWorldModel));
}

// Returns 1 once the order is taken, even if no path was found. Without a path interface it
// returns 0 before touching the destination or the path, so an earlier walk goes on.
mint CWObject_NavigationProbe::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_NAVPROBE_MOVETO)
		return CWObject_Model::OnMessage(_Msg);
	ConsoleWriteL("(CWObject_NavigationProbe::OnMessage)");
	CWO_ProbePathInterface* pPath = GetPathInterface();
	if (!pPath)
	{
		ConsoleWriteL("(CWObject_NavigationProbe::OnMessage) No path-interface.");
		return 0;
	}
	m_Destination = _Msg.m_VecParam0;
	ConsoleWriteL(CStr("(CWObject_NavigationProbe::OnMessage) MoveTo ") + VecText(m_Destination));
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, m_Destination);
	// The destination is marked before the search, so the marker appears even when no path is
	// found.
	if (m_pWServer)
		m_pWServer->Object_Create("CWObject_CoordinateSystem", Mat);

	uint16 liNodes[MAXPATH];
	// The clamp keeps the loop below inside liNodes whatever count the search returns.
	const int nNodes = std::clamp(pPath->ProbePath_Find(m_Pos.GetRow(3), m_Destination, liNodes, MAXPATH), 0, int(MAXPATH));
	// The old path goes even if the search found nothing; OnRefresh then has no nodes and returns
	// at once.
	m_liPath.Clear();
	if (nNodes > 0)
	{
		CStr Line("(CWObject_NavigationProbe::OnMessage) Path %d. ", nNodes);
		for (int i = 0; i < nNodes; i++)
		{
			m_liPath.Add(liNodes[i]);
			Line += CStr("%d, ", int(liNodes[i]));
		}
		ConsoleWriteL(Line);
	}
	else
		ConsoleWriteL("(CWObject_NavigationProbe::OnMessage) No path. ");
	// Tells the next refresh to begin: it takes the probe's own place as the waypoint, which
	// counts as reached, and so picks the first portal straight away.
	m_PathPos = -1;
	return 1;
}

// Waypoint i is the portal between nodes i and i + 1, and the last one is the destination. With
// three nodes, m_PathPos 0 and 1 aim at the two portals, 2 aims at the destination, and 3, on
// arrival, clears the path, which stops later refreshes.
void CWObject_NavigationProbe::OnRefresh()
{
	if (!m_liPath.Len() || !m_pWServer)
		return;
	CWO_ProbePathInterface* pPath = GetPathInterface();
	if (!pPath)
		return;
	const CVec3Dfp32 Pos = m_Pos.GetRow(3);
	if (m_PathPos < 0)
	{
		m_PathPos = 0;
		m_Waypoint = Pos;
	}
	// A waypoint counts as reached within 32 units; the squared length saves a root. The velocity
	// is set only in this block, so between waypoints the probe keeps the one it has.
	if ((Pos - m_Waypoint).LengthSqr() < 32.0f * 32.0f)
	{
		const int nNodes = m_liPath.Len();
		const int Next = m_PathPos + 1;
		if (Next < nNodes)
		{
			CVec3Dfp32 lVerts[64];
			const int nVerts = (m_PathPos >= 0 && m_PathPos < nNodes)
				? std::clamp(pPath->ProbePath_GetPortal(m_liPath[m_PathPos], m_liPath[Next], lVerts, 64), 0, 64) : 0;
			if (!nVerts)
			{
				// Without a portal the walk cannot go on: the path is dropped, and a waypoint on
				// the probe itself makes the velocity below zero.
				ConsoleWriteL(CStr("(CWObject_NavigationProbe::OnRefresh) No neighbour portal.  %d", m_PathPos));
				m_liPath.Clear();
				m_Waypoint = Pos;
			}
			else
			{
				CVec3Dfp32 Sum(0.0f, 0.0f, 0.0f);
				for (int i = 0; i < nVerts; i++)
					Sum += lVerts[i];
				// The mean of the corners, which lies inside a convex portal.
				m_Waypoint = Sum * (1.0f / fp32(nVerts));
			}
		}
		else if (m_PathPos == nNodes)
			m_liPath.Clear();
		else
			m_Waypoint = m_Destination;

		ConsoleWriteL(CStr("(CWObject_NavigationProbe::OnRefresh) PathPos %d, Target ", m_PathPos) + VecText(m_Waypoint));
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, m_Waypoint);
		m_pWServer->Object_Create("CWObject_CoordinateSystem", Mat);
		// A waypoint on the probe itself has no direction: the probe stands.
		CVec3Dfp32 Dir = m_Waypoint - Pos;
		const fp32 Len = Dir.Length();
		// The velocity has length 8 whatever the distance: an offset of (0, 30, 40) is 50 long and
		// gives (0, 4.8, 6.4).
		const CVec3Dfp32 Velocity = (Len > 0.0001f && std::isfinite(Len)) ? Dir * (8.0f / Len) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
		m_pWServer->Object_SetVelocity(m_iObject, Velocity);
		ConsoleWriteL(CStr("(CWObject_NavigationProbe::OnMessage) Move = ") + VecText(Velocity));
		m_PathPos++;
	}
	// Runs on each refresh with a path, whether or not a new waypoint was picked.
	m_pWServer->Object_MovePhysical(m_iObject, 1.0f);
}

// ---------------------------------------------------------------------------------
// CWObject_Number
// ---------------------------------------------------------------------------------
void CWObject_Number::OnCreate()
{
	CWObject_Model::OnCreate();
	SetModel(0, ModelIndex(GetMapData(), "number"));
}

void CWObject_Number::OnRefresh()
{
	// Removal is left to the server; without one this does nothing.
	if (m_pWServer && GetAnimTick(m_pWServer) > fp32(LIFETICKS))
		Destroy();
}

void CWObject_Number::OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Model::OnIncludeClass(_pMapData, _pWServer);
	ModelIndex(_pMapData, "number");
}

void CWObject_Number::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CMapData* pMapData = _pWClient->GetMapData();
	// Looked up by name on each render. A missing model gives index 0, which ModelOf turns into
	// null, and nothing is drawn.
	CXR_Model* pModel = ModelOf(pMapData, ModelIndex(pMapData, "number"));
	const int iFont = pMapData ? pMapData->GetResourceIndex_XFC("Quendal") : 0;
	CRC_Font* pFont = (iFont > 0) ? pMapData->GetResource_XFC(iFont) : nullptr;
	if (!pModel || !pFont)
		return;
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	// The model reads its font back through the reference-counted base.
	State.m_pContext = static_cast<CReferenceCount*>(pFont);
	_pEngine->Render_AddModel(pModel, _pObj->m_LinkedPos, &State, XR_MODEL_STANDARD);
}

// ---------------------------------------------------------------------------------
// CXR_Model_Number
// ---------------------------------------------------------------------------------
uint32 CXR_Model_Number::TextColor(bool _bRed, fp32 _Time)
{
	// Fades evenly over three seconds: 255 at time 0, 170 at 1 and 0 at 3. The clamp holds later
	// times at 0, where a negative value would otherwise spill into the top byte as a high alpha.
	const fp64 a = (3.0 - fp64(_Time)) * 85.0;
	const int32 Alpha = std::clamp<int32>(WObj_TruncToInt(a), 0, 255);
	return (uint32(Alpha) << 24) | (_bRed ? 0xC06060u : 0x808080u);
}

void CXR_Model_Number::OnCreate(const char*) {}

// The animation state carries the inputs: m_Anim0 is the number to show, m_Anim1 picks the red
// tint when it is not 0, and m_AnimTime0 is the time that drives both fade and rise.
void CXR_Model_Number::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	if (!_pAnimState || !_pAnimState->m_pContext || !m_pVBM)
		return;
	// The context is read back as the same base type OnClientRender stored it as; the dynamic_cast
	// then gives null if the object is not a font.
	CRC_Font* pFont = dynamic_cast<CRC_Font*>(static_cast<CReferenceCount*>(_pAnimState->m_pContext));
	if (!pFont)
		return;
	const fp32 t = _pAnimState->m_AnimTime0;
	const CStr Text("%i", int(_pAnimState->m_Anim0));
	const CPixel32 Color(TextColor(_pAnimState->m_Anim1 != 0, t));

	// The text stands in the view's plane at the object, raised as it rises.
	CMat4Dfp32 Inv;
	// The rows of the inverted view matrix are the view's axes in world space. Laying the text
	// along them keeps it facing the viewer however the object is turned.
	_VMat.InverseOrthogonal(Inv);
	const CVec3Dfp32 Horiz = Inv.GetRow(0);
	const CVec3Dfp32 Vert = -Inv.GetRow(1);
	CVec3Dfp32 Origin = _WMat.GetRow(3);
	// The rise is along the world's z axis, not the view's vertical, so the number climbs straight
	// up from any viewpoint.
	Origin.z += TextRise(t);
	CXR_VertexBuffer* pVB = AllocVB();
	// The buffer is handed on only when the font reports that it wrote the text.
	if (pVB && pFont->RenderToVB(m_pVBM, pVB, Origin, Horiz, Vert, Text, CVec2Dfp32(12.0f, 12.0f), Color,
				   CVec2Dfp32(0.0f, 0.0f), CVec2Dfp32(10000.0f, 10000.0f)))
		m_pVBM->AddVB(pVB);
}
