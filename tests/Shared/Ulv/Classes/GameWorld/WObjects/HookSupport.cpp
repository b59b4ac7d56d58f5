/*
 * Supplies a slider with a speed set by key, builds path blocks byte by byte, and serves them to
 * the world through a replaced resource class. A test fills CHookRc_XWResource::ms_lBytes with the
 * output of PathKeys and PathBlock before the world asks for the resource. ServerMatrix and
 * ClientMatrix then ask for the same object's position on each side, so that the two answers can
 * be compared.
 */
#include "HookSupport.h"

#include "Client/WClientClass.h"
#include "Misc/MRegistry.h"

#include <bit>
#include <cmath>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestSlider, CWObject_Attach);

void CWObject_TestSlider::Attach_GetMatrix(fp32 _Time, CMat4Dfp32& _Mat)
{
	_Mat.Unit();
	_Mat.k[3][0] = m_Speed * _Time;
}

void CWObject_TestSlider::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "TESTSPEED")
	{
		m_Speed = fp32(_pKey->GetThisValue().Val_fp8());
		// The copies read the speed from data word 7.
		m_Data[7] = std::bit_cast<int32>(m_Speed);
	}
	else
		CWObject_Attach::OnEvalKey(_pKey);
}

void CWObject_TestSlider::ClientMatrix(CWObject_Client* _pObj, CWorld_Client*, fp32 _Time, CMat4Dfp32& _Mat)
{
	_Mat.Unit();
	// The word holds the bit pattern of the float, not a rounded number. A zero word selects 500,
	// the same default as m_Speed on the server object.
	const fp32 Speed = _pObj->m_Data[7] ? std::bit_cast<fp32>(_pObj->m_Data[7]) : 500.0f;
	_Mat.k[3][0] = Speed * _Time;
}

mint CWObject_TestSlider::OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient,
	const CWObject_Message& _Msg)
{
	return ClientMessage_Attach(_pObj, _pWClient, _Msg, &CWObject_TestSlider::ClientMatrix);
}

namespace NHookTest
{
void PutU32(CBytes& _b, uint32 _v)
{
	// Low byte first whatever the host's order: 1000 (0x3E8) becomes E8 03 00 00.
	for (int i = 0; i < 4; i++)
		_b.push_back(uint8(_v >> (8 * i)));
}

void PutF32(CBytes& _b, fp32 _v) { PutU32(_b, std::bit_cast<uint32>(_v)); }

CBytes PathKeys(const std::vector<std::vector<CKey>>& _lSequences)
{
	CBytes b;
	PutU32(b, 1000);
	PutU32(b, uint32(_lSequences.size()));
	for (const std::vector<CKey>& lKeys : _lSequences)
	{
		// A path of one sequence with two keys takes 8 + 4 + 2 * 32 = 76 bytes.
		PutU32(b, uint32(lKeys.size()));
		for (const CKey& k : lKeys)
			for (fp32 v : {k.m_Time, k.m_Pos.x, k.m_Pos.y, k.m_Pos.z, k.m_Rot.x, k.m_Rot.y, k.m_Rot.z, k.m_Rot.w})
				PutF32(b, v);
	}
	return b;
}

CBytes PathBlock(const std::vector<CBytes>& _lPaths)
{
	CBytes b;
	PutU32(b, 1000);
	PutU32(b, uint32(_lPaths.size()));
	// The first path starts behind the two header words and the offset table. Each offset points
	// at a path's length word, not at its keyframes: two paths of 76 bytes get the offsets 16 and
	// 16 + 4 + 76 = 96.
	uint32 Offset = 8 + 4 * uint32(_lPaths.size());
	for (const CBytes& Path : _lPaths)
	{
		PutU32(b, Offset);
		Offset += 4 + uint32(Path.size());
	}
	for (const CBytes& Path : _lPaths)
	{
		PutU32(b, uint32(Path.size()));
		b.insert(b.end(), Path.begin(), Path.end());
	}
	return b;
}

CBytes CHookRc_XWResource::ms_lBytes;
bool CHookRc_XWResource::ms_bMissing = false;

bool CHookRc_XWResource::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	CWResource::Create(_pWData, _pName, _pMapData, _iClass);
	// The base class's answer is ignored; ms_bMissing alone decides whether the resource exists.
	return !ms_bMissing;
}

CReferenceCount* CHookRc_XWResource::MRTC_CreateObject() { return new CHookRc_XWResource; }
constinit MRTC_RuntimeClass CHookRc_XWResource::m_RuntimeClass("CHookRc_XWResource", int32(sizeof(CHookRc_XWResource)),
	0, &CHookRc_XWResource::MRTC_CreateObject, &CWRes_XWResource::m_RuntimeClass);

namespace
{
// Carries the engine's class name but the factory of the test class, so a lookup by that name
// creates a CHookRc_XWResource.
constinit MRTC_RuntimeClass g_XWResourceRecord("CWRes_XWResource", int32(sizeof(CHookRc_XWResource)), 0,
	&CHookRc_XWResource::MRTC_CreateObject, &CWResource::m_RuntimeClass);
} // namespace

CHookResourcesScope::CHookResourcesScope()
{
	// The record is static and goes into a new container for each scope, so links left from an
	// earlier container are cleared before it is inserted.
	g_XWResourceRecord.m_pLeft = nullptr;
	g_XWResourceRecord.m_pRight = nullptr;
	m_Container.Insert(&g_XWResourceRecord);
	MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(&m_Container);
}

CHookResourcesScope::~CHookResourcesScope()
{
	// The registry was given a pointer to m_Container, so it must let go before the member is
	// destroyed.
	MRTC_GetObjectManager()->GetClassRegistry()->RemoveClassContainer(&m_Container);
}

void HookWorld::SetUp()
{
	// Reset ahead of the base SetUp, so that nothing loaded there sees the block of an earlier
	// test.
	CHookRc_XWResource::ms_lBytes.clear();
	CHookRc_XWResource::ms_bMissing = false;
	NAttachTest::AttachWorld::SetUp();
}

void HookWorld::TearDown()
{
	// GetData hands out a pointer into ms_lBytes, so the bytes stay until the world has been torn
	// down.
	NAttachTest::AttachWorld::TearDown();
	CHookRc_XWResource::ms_lBytes.clear();
}

void HookWorld::CopyAll()
{
	for (int i = 1; i < S()->Object_GetNumObjects(); i++)
		if (S()->Object_Get(i))
			Copy(i);
}

CMat4Dfp32 HookWorld::ServerMatrix(int _iObj, fp32 _Time)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	// An object that is not a CWObject_Attach leaves the identity as the answer.
	if (CWObject_Attach* pObj = As<CWObject_Attach>(_iObj))
		pObj->Attach_GetMatrix(_Time, Mat);
	return Mat;
}

CMat4Dfp32 HookWorld::ClientMatrix(int _iObj, fp32 _Time)
{
	fp32 Time = _Time;
	CMat4Dfp32 Mat;
	Mat.Unit();
	CWObject_Message Msg(OBJMSG_ATTACH_GETMATRIX);
	// The handler reads the time and writes the matrix through these pointers to locals, so the
	// message is only good for this call.
	Msg.m_pParam0 = &Time;
	Msg.m_pParam1 = &Mat;
	EXPECT_EQ(C()->ClientMessage_SendToObject(Msg, _iObj), 1) << _iObj;
	return Mat;
}

bool Finite(const CMat4Dfp32& _Mat)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			if (!std::isfinite(_Mat.k[r][c]))
				return false;
	return true;
}
} // namespace NHookTest
