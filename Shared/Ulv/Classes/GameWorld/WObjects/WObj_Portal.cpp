// Objects that shape what the renderer draws: the user portal, which opens and closes a
// designer-numbered portal of the world model in every view; the portal, a window onto
// the view from its target; the mirror; and the model drawn only within a distance
// band (level of detail).
#include "WObj_System.h"

#include "Client/WClient.h"
#include "Server/WServer.h"

#include "MFile.h"
#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"
#include "XREngine.h"
#include "XRModel.h"

#include <algorithm>

// Map keys fill a few small number fields on the server object, and messages or a refresh may
// change them later and mark them dirty. The client render handlers read the same fields from the
// client object passed in, not from members of their own, so a field's meaning must agree between
// key parser, message handler and renderer. Each handler turns them, with the object's linked
// position, into one engine call or none. The user portal and the distance-limited model decide by
// the camera of the view being built, so two views in one frame can differ.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Func_UserPortal, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Func_Portal, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Func_Mirror, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Func_LOD, CWObject_Model);

namespace
{
// A number from a map for a 16-bit animation field: limited to the field's range
// rather than wrapped (a close distance beyond it then never closes).
int16 ToInt16(int32 _v) { return int16(std::clamp<int32>(_v, -32768, 32767)); }

// Widened to fp64 before subtracting, so large coordinates lose no precision in the squares.
// Callers compare with a squared limit and need no root.
fp64 DistanceSqr(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	const fp64 dx = fp64(_a.k[0]) - fp64(_b.k[0]);
	const fp64 dy = fp64(_a.k[1]) - fp64(_b.k[1]);
	const fp64 dz = fp64(_a.k[2]) - fp64(_b.k[2]);
	return dx * dx + dy * dy + dz * dz;
}

// The camera position of the view being built, false without a view context.
bool ViewCamera(CXR_Engine* _pEngine, CVec3Dfp32& _Camera)
{
	CXR_ViewContext* pVC = _pEngine ? _pEngine->GetVC() : nullptr;
	if (!pVC)
		return false;
	_Camera = pVC->GetCamera().GetRow(3);
	return true;
}

// The rectangle of half width _w and half height _h in the x = 0 plane of _Mat, in
// world space, in the order the renderer takes it.
void Rectangle(const CMat4Dfp32& _Mat, fp32 _w, fp32 _h, CVec3Dfp32* _pCorners)
{
	// The corners follow the outline, so neighbours share an edge. For _w = 48, _h = 64 they are
	// (0, 48, 64), (0, 48, -64), (0, -48, -64), (0, -48, 64).
	_pCorners[0] = CVec3Dfp32(0.0f, _w, _h);
	_pCorners[1] = CVec3Dfp32(0.0f, _w, -_h);
	_pCorners[2] = CVec3Dfp32(0.0f, -_w, -_h);
	_pCorners[3] = CVec3Dfp32(0.0f, -_w, _h);
	for (int i = 0; i < 4; i++)
		_pCorners[i] *= _Mat;
}
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_Func_UserPortal
// ---------------------------------------------------------------------------------
CWObject_Func_UserPortal::CWObject_Func_UserPortal() : m_nUsers(0)
{
	for (int i = 0; i < CWO_USERPORTAL_MAXUSERS; i++)
	{
		m_liUsers[i] = 0;
		m_lUserStates[i] = 0;
	}
	// No portal chosen: OnClientRender skips numbers of 0 or below.
	m_iAnim0 = -1;
	m_iAnim1 = CWO_USERPORTAL_NOCLOSEDISTANCE;
	m_iAnim2 = 1;
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH | CWO_CLIENTFLAGS_VIEWCLIPLIST;
}

void CWObject_Func_UserPortal::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "USERPORTAL")
		m_iAnim0 = ToInt16(Value.Val_int());
	else if (Name == "PORTALSTATE")
		m_iAnim2 = ToInt16(Value.Val_int());
	else if (Name == "PORTALCLOSEDISTANCE")
		m_iAnim1 = ToInt16(WObj_TruncToInt(Value.Val_fp8()));
	else
		CWObject::OnEvalKey(_pKey);
}

// The first ADDUSER changes who decides the state. Before it, bit 0 of any message sets the state
// directly; after it, a message changes only its own sender's entry, and one from an unregistered
// sender merely recomputes the result. With A at 1 and B at 0 the portal is open, and it closes
// once A sends 0.
mint CWObject_Func_UserPortal::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_USERPORTAL_ADDUSER:
		// With the table full the sender is not entered, but its message still falls through to
		// the recomputation.
		if (m_nUsers < CWO_USERPORTAL_MAXUSERS)
		{
			m_liUsers[m_nUsers] = uint16(_Msg.m_iSender);
			// The loop below finds this new entry by its sender and reduces the value to bit 0.
			m_lUserStates[m_nUsers] = uint8(_Msg.m_Param0 & 0xFF);
			m_nUsers++;
		}
		[[fallthrough]];
	case OBJMSG_IMPULSE:
	case OBJMSG_USERPORTAL_SETSTATE:
		if (m_nUsers == 0)
			m_iAnim2 = int16(_Msg.m_Param0 & 1);
		else
		{
			// Open while any user holds it open.
			int State = 0;
			for (int i = 0; i < m_nUsers; i++)
			{
				// No break here: a sender that registered twice has both entries updated, so no
				// stale one holds the portal open.
				if (m_liUsers[i] == uint16(_Msg.m_iSender))
					m_lUserStates[i] = uint8(_Msg.m_Param0 & 1);
				State |= m_lUserStates[i];
			}
			m_iAnim2 = int16(State);
		}
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
		return 1;
	default: return CWObject::OnMessage(_Msg);
	}
}

// The portal number goes in the low 16 bits and the state above them: portal 5 gives 65541 open
// and 5 closed. Closing by distance affects only the returned value, never m_iAnim2, so the portal
// reopens when the camera comes back.
int32 CWObject_Func_UserPortal::PortalValue(const CWObject_CoreData* _pObj, const CVec3Dfp32& _Camera)
{
	int32 State = _pObj->m_iAnim2;
	const int32 Close = _pObj->m_iAnim1;
	// The comparison is strict, so at exactly the close distance the portal stays open.
	if (Close < CWO_USERPORTAL_NOCLOSEDISTANCE && State != 0 &&
		DistanceSqr(_Camera, _pObj->m_LinkedPos.GetRow(3)) > fp64(Close) * fp64(Close))
		State = 0;
	return int32(uint32(int32(_pObj->m_iAnim0)) + uint32(State) * 65536u);
}

void CWObject_Func_UserPortal::OnClientRefresh(CWObject_Client*, CWorld_Client*) {}

void CWObject_Func_UserPortal::OnClientRender(CWObject_Client* _pObj, CWorld_Client*, CXR_Engine* _pEngine)
{
	if (_pObj->m_iAnim0 <= 0 || !_pEngine || !_pEngine->GetVC())
		return;
	CXR_ViewClipInterface* pPortals = _pEngine->GetVC()->GetViewClip();
	CVec3Dfp32 Camera;
	if (!pPortals || !ViewCamera(_pEngine, Camera))
		return;
	pPortals->View_SetState(_pEngine->GetVCDepth(), 0, PortalValue(_pObj, Camera));
}

// ---------------------------------------------------------------------------------
// CWObject_Func_Portal
// ---------------------------------------------------------------------------------
CWObject_Func_Portal::CWObject_Func_Portal()
{
	// Half extents, as Rectangle takes them: the default opening is 96 wide and 128 high.
	m_iAnim0 = 48;
	m_iAnim1 = 64;
	// 0 means the target is not resolved yet; OnRefresh fills it in.
	m_iAnim2 = 0;
	m_Data[0] = 0;
}

// PORTAL_WIDTH and PORTAL_HEIGHT are half extents too. The colour and surface keys are consumed
// without being stored or reaching the base class; rendering uses the fixed CWO_PORTAL_COLOR.
void CWObject_Func_Portal::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	if (Name == "PORTAL_WIDTH")
		m_iAnim0 = ToInt16(WObj_TruncToInt(Value.Val_fp8()));
	else if (Name == "PORTAL_HEIGHT")
		m_iAnim1 = ToInt16(WObj_TruncToInt(Value.Val_fp8()));
	else if (Name == "PORTAL_FLIP")
		m_Data[0] = Value.Val_int();
	else if (Name == "PORTAL_COLOR" || Name == "PORTAL_SURFACE")
		return;
	else
		CWObject::OnEvalKey(_pKey);
}

mint CWObject_Func_Portal::OnMessage(const CWObject_Message& _Msg) { return CWObject::OnMessage(_Msg); }

// Looks up the target by name on each refresh until it is found, so the target may appear after
// the portal. The refresh after a successful lookup sets the flag that ends the work.
void CWObject_Func_Portal::OnRefresh()
{
	if (m_iAnim2 != 0)
	{
		m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
		return;
	}
	if (!m_pWServer || m_TargetName.Len() == 0)
		return;
	CWS_SelectionScope Sel(m_pWServer);
	m_pWServer->Selection_AddTarget(Sel.m_iSel, m_TargetName.Str());
	const uint16* piObj = nullptr;
	const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
	// If several objects share the name, the first selected is used.
	m_iAnim2 = int16((n > 0) ? piObj[0] : 0);
	if (m_iAnim2)
		m_DirtyMask |= CWO_DIRTYMASK_ANIM;
}

void CWObject_Func_Portal::OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnSave(_pFile, _pMapData, _Flags);
	const int nPoints = m_lPoints.Len();
	// Checked before the cast: 32768 would be written as -32768, which OnLoad rejects.
	if (nPoints > 32767)
		ThrowError("OnSave", CStr("Too many portal points (%d, at most 32767).", nPoints).Str());
	_pFile->WriteLE(int16(nPoints));
	for (int i = 0; i < nPoints; i++)
		for (int c = 0; c < 3; c++)
			_pFile->WriteLE(m_lPoints[i].k[c]);
}

void CWObject_Func_Portal::OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags)
{
	CWObject::OnLoad(_pFile, _pMapData, _Flags);
	int16 nPoints;
	_pFile->ReadLE(nPoints);
	if (nPoints < 0)
		ThrowError("OnLoad", CStr("Corrupt portal: %d points.", int(nPoints)).Str());
	// Read into a local list first, so an exception midway leaves m_lPoints unchanged.
	TList_Vector<CVec3Dfp32> lPoints;
	lPoints.SetLen(nPoints);
	for (int i = 0; i < nPoints; i++)
		for (int c = 0; c < 3; c++)
			_pFile->ReadLE(lPoints[i].k[c]);
	m_lPoints = lPoints;
}

// Takes a world point into the portal's space, then places it at the target. With unrotated
// frames, a portal at (100, 0, 0) and a target at (500, 0, 0), the result is a shift of 400 along
// x.
CMat4Dfp32 CWObject_Func_Portal::PortalTransform(const CMat4Dfp32& _Portal, const CMat4Dfp32& _Target, bool _bFlip)
{
	CMat4Dfp32 Target = _Target;
	if (_bFlip)
	{
		// Each axis row reflected in the plane x = 0 (v - 2 (v . n) n, n = (1, 0, 0)).
		for (int r = 0; r < 3; r++)
			Target.k[r][0] = -Target.k[r][0];
		// The flipped transform thus takes only its orientation from the target, not its position.
		Target.SetRow(3, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	}
	CMat4Dfp32 Inv, V;
	_Portal.InverseOrthogonal(Inv);
	Inv.Multiply(Target, V);
	return V;
}

void CWObject_Func_Portal::OnClientRefresh(CWObject_Client*, CWorld_Client*) {}

void CWObject_Func_Portal::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	MRTC_ProfileScope Scope("CWObject_Func_Portal::OnClientRender");
	// Looked up for every view; while the client has no such object, the portal is not drawn.
	CWObject_Client* pTarget = (_pObj->m_iAnim2 > 0) ? _pWClient->Object_Get(_pObj->m_iAnim2) : nullptr;
	if (!pTarget || !_pEngine)
		return;
	CVec3Dfp32 Corners[4];
	Rectangle(_pObj->m_LinkedPos, fp32(_pObj->m_iAnim0), fp32(_pObj->m_iAnim1), Corners);
	const CMat4Dfp32 V = PortalTransform(_pObj->m_LinkedPos, pTarget->m_LinkedPos, _pObj->m_Data[0] != 0);
	_pEngine->Render_AddPortal(Corners, 4, V, CPixel32(uint32(CWO_PORTAL_COLOR)), nullptr, 0);
}

// ---------------------------------------------------------------------------------
// CWObject_Func_Mirror
// ---------------------------------------------------------------------------------
void CWObject_Func_Mirror::OnClientRender(CWObject_Client* _pObj, CWorld_Client*, CXR_Engine* _pEngine)
{
	if (!_pEngine)
		return;
	CVec3Dfp32 Corners[4];
	// The mirror is a square of fixed size, and no matrix is passed: the corners alone give its
	// plane.
	Rectangle(_pObj->m_LinkedPos, fp32(CWO_MIRROR_HALFSIZE), fp32(CWO_MIRROR_HALFSIZE), Corners);
	_pEngine->Render_AddMirror(Corners, 4, CPixel32(uint32(CWO_MIRROR_COLOR)), nullptr, 0);
}

// ---------------------------------------------------------------------------------
// CWObject_Func_LOD
// ---------------------------------------------------------------------------------
CWObject_Func_LOD::CWObject_Func_LOD()
{
	// Both limits are squared distances. The default upper one, 0x40000000, is 32768 squared.
	m_Data[0] = 0;
	m_Data[1] = 0x40000000;
}

void CWObject_Func_LOD::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	if (Name == "MINDISTANCE" || Name == "MAXDISTANCE")
	{
		const fp64 v = _pKey->GetThisValue().Val_fp8();
		// Squared once here so rendering needs no root: 512 is stored as 262144. The fraction is
		// dropped after squaring, so 10.5 gives 110, not 110.25.
		m_Data[(Name == "MINDISTANCE") ? 0 : 1] = WObj_TruncToInt(v * v);
		m_DirtyMask |= CWO_DIRTYMASK_DATA;
	}
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_Func_LOD::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CVec3Dfp32 Camera;
	if (!ViewCamera(_pEngine, Camera))
		return;
	const fp64 d2 = DistanceSqr(Camera, _pObj->m_LinkedPos.GetRow(3));
	// Both ends are inclusive: of two models meeting at 512, both are drawn at exactly that
	// distance. It is measured to the object's position, not to the nearest part of the model.
	if (fp64(_pObj->m_Data[0]) <= d2 && d2 <= fp64(_pObj->m_Data[1]))
		CWObject_Model::OnClientRender(_pObj, _pWClient, _pEngine);
}
