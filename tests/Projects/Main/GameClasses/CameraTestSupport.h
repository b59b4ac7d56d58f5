// What the game camera's tests share: a server whose line tests and debug lines a
// test can see and steer, captured assertion reports, and a fixture that makes
// characters and camera positions (CWObject_CameraPos, with a keyframed path of their
// own when a test gives one) in it.
#ifndef CAMERATESTSUPPORT_H
#define CAMERATESTSUPPORT_H

#include "CharTestSupport.h"

#include "Quorvel_Camera.h"
#include "WObj_CharClientData.h"
#include "WObj_Misc/WObj_CameraPos.h"
#include "WObjects/WObj_Hook.h"
#include "XRCollisionInfo.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace NCameraTest
{
// Assertion reports ("MRTC Assert: ..." trace lines) while the scope lives.
class CAssertCapture
{
public:
	CAssertCapture();
	~CAssertCapture();
	std::vector<std::string> m_lLines;
	bool Has(const std::string& _Text) const;
	int Count(const std::string& _Text) const;
};

class CCameraTestServer : public NCharTest::CCharTestServer
{
public:
	// When set, answers the line tests in place of the objects of the space.
	std::function<bool(const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo*)> m_fnLine;
	int m_nLines = 0;
	std::vector<std::pair<int, int>> m_lLineFlags; // (object flags, medium flags) of each test
	int m_nWires = 0;                              // debug lines drawn
	bool Phys_IntersectLine(int _iSel, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectIntersectFlags,
		int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo) override
	{
		m_nLines++;
		m_lLineFlags.emplace_back(_ObjectFlags, _MediumFlags);
		if (m_fnLine)
			return m_fnLine(_p0, _p1, _pInfo);
		return NCharTest::CCharTestServer::Phys_IntersectLine(_iSel, _p0, _p1, _ObjectIntersectFlags, _ObjectFlags,
			_MediumFlags, _pInfo);
	}
	void Debug_RenderWire(const CVec3Dfp32&, const CVec3Dfp32&, CPixel32, fp32, bool) override { m_nWires++; }
	const char* Object_GetName(int _iObj) override
	{
		CWObject* pObj = Object_Get(_iObj);
		return pObj ? pObj->m_Name : nullptr;
	}
};

class CameraWorld : public NGameClassesTest::RPGWorld
{
public:
	int m_iGame = 0;
	void SetUp() override;
	// A fresh server with the game-mode stand-in as the game control.
	void NewWorld();
	CCameraTestServer* Server() { return static_cast<CCameraTestServer*>(m_spServer.Get()); }

	// A character with its client objects at _Pos facing _Yaw (turns).
	CWObject_Character* NewChar(const CVec3Dfp32& _Pos, fp32 _Yaw = 0.0f);
	// A camera position named _pName at _Pos facing _Yaw; its point holds its index.
	CWObject_CameraPos* NewCameraPos(const char* _pName, const CVec3Dfp32& _Pos, fp32 _Yaw = 0.0f);
	// Keys at _lPos evenly spread over _Duration seconds (identity rotations), loaded
	// as the path of _pPos; its point becomes a rail of that path length.
	void SetPath(CWObject_CameraPos* _pPos, const std::vector<CVec3Dfp32>& _lPos, fp32 _Duration);
	std::list<std::vector<uint8>> m_lPathBlocks; // the loaded keyframes point into them
	// A box of half-size _Half of the world (object flag WORLD) at _Pos.
	int NewWall(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Half);
	void Place(CWObject* _pObj, const CVec3Dfp32& _Pos, fp32 _Yaw = 0.0f);

	CWO_Character_ClientData* CD(CWObject_Character* _pChar) { return CWObject_Character::GetClientData(_pChar); }
	CQuorvel_Camera& Cam(CWObject_Character* _pChar) { return CD(_pChar)->m_Camera; }
	CQuorvel_CameraContext Ctx(CWObject_Character* _pChar)
	{
		return CQuorvel_CameraContext(_pChar, m_spServer, m_spServer->GetGameTime());
	}
	// The game-control messages of id 298, by parameter, in order.
	std::vector<int> FadeMessages() const;
};

inline CVec3Dfp32 V(fp32 _x, fp32 _y, fp32 _z) { return CVec3Dfp32(_x, _y, _z); }
} // namespace NCameraTest

#endif
