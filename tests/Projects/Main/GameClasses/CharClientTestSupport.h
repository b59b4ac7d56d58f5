// What the tests of a character's client copy share: a world client whose mediums
// are water below a level, which notes the client messages it delivers and answers
// them from a table, and a fixture with a character copy (index 3, the local player
// unless a test says otherwise) whose client objects are made.
#ifndef CHARCLIENTTESTSUPPORT_H
#define CHARCLIENTTESTSUPPORT_H

#include "CharTestSupport.h"

#include "Client/WClientClass.h"
#include "WObjTestSupport.h"
#include "XRCollisionInfo.h"
#include "XRCustomModel.h"
#include "XRSkeleton.h"
#include "XRMediumDesc.h"
#include "XRWallmark.h"
#include "Sound/MSFXDesc.h"

#include <map>
#include <string>
#include <vector>

namespace NCharClientTest
{
class CTestClient : public CWorld_ClientCore
{
public:
	// Points below m_WaterZ are liquid (0x20), others air (0x100). NaN points are
	// answered as air.
	fp32 m_WaterZ = -1e30f;
	int m_nMediumCalls = 0;
	void Phys_GetMediums_2(const CVec3Dfp32* _pV, int _nV, CXR_MediumDesc* _pRet) override
	{
		m_nMediumCalls++;
		for (int i = 0; i < _nV; i++)
		{
			_pRet[i] = CXR_MediumDesc();
			_pRet[i].m_MediumFlags = (_pV[i].k[2] < m_WaterZ) ? 0x20 : 0x100;
		}
	}
	// Lines: a hit at m_HitFraction when it is 0 or more, else none.
	fp32 m_HitFraction = -1.0f;
	bool Phys_IntersectLine(int, const CVec3Dfp32&, const CVec3Dfp32&, int, int, int, CCollisionInfo* _pInfo) override
	{
		if (m_HitFraction < 0.0f)
			return false;
		if (_pInfo)
		{
			_pInfo->Clear();
			_pInfo->m_bIsValid = 1;
			_pInfo->m_Time = m_HitFraction;
		}
		return true;
	}
	// Sound-volume updates asked for (the real one needs a sound context).
	int m_nVolumeUpdates = 0;
	void Sound_UpdateVolumes() override { m_nVolumeUpdates++; }
	// Temporary wall marks as made.
	struct CMark
	{
		CXR_WallmarkDesc m_Desc;
		CMat4Dfp32 m_Pos;
		fp32 m_Tolerance;
	};
	std::vector<CMark> m_lMarks;
	void Wallmark_CreateTemp(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Pos, fp32 _Tolerance, int, int) override
	{
		m_lMarks.push_back({_Desc, _Pos, _Tolerance});
	}
	// Sound descriptions by index.
	std::map<int, CSC_SFXDesc*> m_lpDescs;
	CSC_SFXDesc* Sound_GetDesc(int _iSound) override
	{
		auto It = m_lpDescs.find(_iSound);
		return (It != m_lpDescs.end()) ? It->second : nullptr;
	}
	// Client messages: (id, receiver) as sent, answers by id.
	std::vector<std::pair<int, int>> m_lMessages;
	std::map<int, mint> m_lAnswers;
	mint ClientMessage_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		m_lMessages.emplace_back(_Msg.m_Msg, _iObj);
		auto It = m_lAnswers.find(_Msg.m_Msg);
		if (It != m_lAnswers.end())
			return It->second;
		return CWorld_ClientCore::ClientMessage_SendToObject(_Msg, _iObj);
	}
	// The client's clock: m_Now when it is 0 or more, else the system's.
	fp64 m_Now = -1.0;
	fp64 GetTime() override { return (m_Now >= 0.0) ? m_Now : CWorld_ClientCore::GetTime(); }
};

// For its lifetime the class record of _pObj has _pfn as its prediction handler; the
// record's own handler comes back on every exit.
class CPredictHandlerScope
{
public:
	MRTC_RuntimeClass_WObject* m_pRTC;
	PFN_WOBJECT_CLIENTPREDICT m_pfnPrev;
	CPredictHandlerScope(CWObject_Client* _pObj, PFN_WOBJECT_CLIENTPREDICT _pfn)
		: m_pRTC(_pObj->m_pRTC), m_pfnPrev(_pObj->m_pRTC->m_pfnOnClientPredict)
	{
		m_pRTC->m_pfnOnClientPredict = _pfn;
	}
	~CPredictHandlerScope() { m_pRTC->m_pfnOnClientPredict = m_pfnPrev; }
	CPredictHandlerScope(const CPredictHandlerScope&) = delete;
	CPredictHandlerScope& operator=(const CPredictHandlerScope&) = delete;
};

// A model whose skeleton is a chain of 17 nodes at the origin, with six attach
// points on node 2.
class CTestSkelModel17 : public CXR_Model_Custom
{
public:
	TPtr<CXR_Skeleton> m_spSkel;
	CTestSkelModel17()
	{
		m_spSkel = new CXR_Skeleton;
		for (int i = 0; i < 17; i++)
		{
			CXR_SkeletonNode Node;
			Node.m_iNodeParent = int16((i == 0) ? 0 : i - 1);
			Node.m_iiNodeChildren = int16(i);
			Node.m_nChildren = int16((i < 16) ? 1 : 0);
			Node.m_iRotTrack = int16(i);
			Node.m_iMoveTrack = int16(i == 0 ? 0 : -1);
			m_spSkel->m_lNodes.Add(Node);
			if (i < 16)
				m_spSkel->m_liNodes.Add(int16(i + 1));
		}
		for (int i = 0; i < 6; i++)
		{
			CXR_SkeletonAttachPoint Point;
			Point.m_iNode = 2;
			Point.m_LocalPos = CVec3Dfp32(0.0f, 0.0f, fp32(i));
			m_spSkel->m_lAttachPoints.Add(Point);
		}
		m_spSkel->Init();
	}
	void Create(const char*) override {}
	CXR_Skeleton* GetSkeleton() override { return m_spSkel; }
	void Render(const CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&) override {}
};

class CharClient : public NCharTest::CharWorld
{
public:
	TPtr<CTestClient> m_spClient;
	TPtr<CWObject_Client> m_spCopy;
	CWO_Character_ClientData* m_pCD = nullptr;
	enum
	{
		COPY = 3,
	};
	void SetUp() override
	{
		NCharTest::CharWorld::SetUp();
		// Class and model resources are resolved before the client shares the map data.
		for (const char* pClass : {"Character", "Spectator", "SpectatorIntermission", "TestSpectatorPump"})
			m_liClasses[pClass] = m_spMapData->GetResourceIndex_Class(pClass);
		for (const char* pModel : {"Disc2", "TestSkel17", "ExtraPlain"})
			m_liModels[pModel] = m_spMapData->GetResourceIndex_Model(pModel);
		m_spClient = new CTestClient;
		m_spClient->Create(0x01, m_spReg, nullptr, m_spMapData, nullptr, 0);
		m_spClient->World_InitClientExecuteObjects();
		m_spClient->World_Init(16, 0, CStr());
		m_spClient->m_spUserReg = new CRegistry_Dynamic;
		m_spCopy = NewCopy(COPY, "Character");
		m_spClient->m_iPlayerObj = COPY;
		m_pCD = CWObject_Character::GetClientData(m_spCopy.Get());
		m_pCD->m_iPlayer = int16(0);
	}
	std::map<std::string, int> m_liClasses, m_liModels;
	// A client copy of class _pClass at index _iObj with its client objects.
	TPtr<CWObject_Client> NewCopy(int _iObj, const char* _pClass)
	{
		const int iClass = m_liClasses[_pClass];
		EXPECT_GT(iClass, 0) << _pClass;
		TPtr<CWObject_Client> spCopy = new CWObject_Client;
		spCopy->m_iObject = _iObj;
		spCopy->m_iClass = int16(iClass);
		spCopy->m_pRTC = m_spMapData->GetResource_Class(iClass);
		if (int(m_spClient->m_lspObjects.size()) <= _iObj)
			m_spClient->m_lspObjects.resize(size_t(_iObj) + 1);
		m_spClient->m_lspObjects[size_t(_iObj)] = spCopy;
		CWObject_Character::InitClientObjects(spCopy, m_spClient);
		return spCopy;
	}
	// The map data's model resource of _pName takes the 17-node skeleton model; the
	// copy's body is that model.
	struct CMapAccess : public CMapData
	{
		static CWResource* Loaded(CMapData* _pMapData, int _i)
		{
			CWResource* (CMapData::*pfnLoaded)(int) = &CMapAccess::GetLoaded;
			return (_pMapData->*pfnLoaded)(_i);
		}
	};
	void GiveSkeleton(CWObject_Client* _pCopy = nullptr)
	{
		const int iModel = m_liModels["TestSkel17"];
		ASSERT_GT(iModel, 0);
		NWorldTest::CTestRc_Model* pRc = dynamic_cast<NWorldTest::CTestRc_Model*>(CMapAccess::Loaded(m_spMapData, iModel));
		ASSERT_TRUE(pRc);
		if (!dynamic_cast<CTestSkelModel17*>(pRc->m_spModel.Get()))
			pRc->m_spModel = new CTestSkelModel17;
		(_pCopy ? _pCopy : m_spCopy.Get())->m_iModel[0] = int16(iModel);
	}
	void TearDown() override
	{
		m_spCopy = nullptr;
		m_spClient = nullptr;
		NCharTest::CharWorld::TearDown();
	}
};
} // namespace NCharClientTest

#endif
