// Reads arbitrary bytes as client update records from a server: the class a record
// carries (GetUpdatedClass), then each record applied to a client copy of a client
// world with sixteen objects (AddDeltaUpdate), record after record while bytes are
// left. Any fault must be a CCException, and a refused record changes nothing.
#include "Shared/Ulv/Classes/GameWorld/WorldDoubles.h"

#include "TestSystem.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 16))
		return 0;
	std::vector<uint8> lBytes(_pData, _pData + _Size);
	TPtr<NWorldTest::CTestWorldClient> spWorld = new NWorldTest::CTestWorldClient(16);
	spWorld->m_spMapData = new CMapData;
	spWorld->m_spMapData->Create(nullptr);
	spWorld->m_spMapData->SetNumResources(4);
	// Two objects under each other, so links walk up a hierarchy.
	spWorld->Object_Get(2)->m_iObjectParent = 1;
	spWorld->Object_Get(3)->m_iObjectParent = 3;
	const uint8* p = lBytes.data();
	int nLeft = int(lBytes.size());
	try
	{
		while (nLeft > 0)
		{
			CWObject_Client::GetUpdatedClass(p, nLeft);
			const int iObj = (nLeft >= 2) ? (p[0] & 15) : 1;
			CWObject_Client* pObj = spWorld->Object_Get(iObj ? iObj : 1);
			const int n = CWObject_Client::AddDeltaUpdate(pObj, spWorld, p, nLeft);
			if (n <= 0 || n > nLeft)
				__builtin_trap();
			p += n;
			nLeft -= n;
		}
	}
	catch (CCException&)
	{
	}
	spWorld->m_spMapData = nullptr;
	return 0;
}
