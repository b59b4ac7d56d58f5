// Carrying a world server's objects to a world client as the world protocol does, for
// tests and fuzz targets (free of GoogleTest): every object the server would send
// (client flag NOUPDATE clear) is written as its client update record, behind its
// 16-bit object index, into update frames that the client unpacks with its own
// Net_UnpackClientUpdate; then every client copy is refreshed and drawn through its
// class record, as the client's view enumeration would.
#ifndef OBJECTTRANSFER_H
#define OBJECTTRANSFER_H

#include "Client/WClientClass.h"
#include "Client/WClient_Transfer.h"
#include "MRTC_ByteOrder.h"
#include "WServer_Core.h"

#include <algorithm>
#include <map>

namespace NObjectTransfer
{
// The state each object was last sent with, as the server keeps it per client.
typedef std::map<int, TPtr<CWObject_CoreData>> CSentStates;

// One or more frames of the changes since the last call; answers the records sent.
inline int SendObjects(CWorld_ServerCore* _pServer, CWorld_ClientCore* _pClient, CSentStates& _Sent)
{
	CWObjectUpdateBuffer Frame;
	int nSent = 0;
	auto Flush = [&]() {
		if (Frame.m_nObjectUpdates == 0)
			return;
		Frame.m_LastCmdID = CWObjectUpdateBuffer::LASTCMD_NONE;
		Frame.m_GameTick = uint32(_pServer->GetGameTick());
		_pClient->Net_UnpackClientUpdate(&Frame, 0);
		Frame.Clear();
	};
	Frame.Clear();
	const int nObjects = std::min(_pServer->Object_GetNumObjects(), _pClient->Object_GetNumCopies());
	for (int iObj = 1; iObj < nObjects; iObj++)
	{
		CWObject* pObj = _pServer->Object_Get(iObj);
		TPtr<CWObject_CoreData>& spSent = _Sent[iObj];
		if (!spSent)
			spSent = new CWObject_CoreData;
		uint8 Record[2 + CWO_CLIENTUPDATE_MAXSIZE];
		const uint32 Entry[2] = {0, 0xFFFF};
		MRTC_StoreLE16(Record, uint16(iObj));
		int n = 0;
		if (!pObj)
		{
			// Gone: the record of no object, once, when the client has a copy.
			if (spSent->m_iClass == 0)
				continue;
			TPtr<CWObject_CoreData> spNone = new CWObject_CoreData;
			spNone->m_iObject = iObj;
			n = CWObject_CoreData_CreateClientUpdate(spNone, 0, spSent, Record + 2, 0);
			spSent = new CWObject_CoreData;
		}
		else if (!(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOUPDATE))
		{
			n = pObj->OnCreateClientUpdate(0, Entry, spSent, Record + 2, CWO_CLIENTUPDATE_MAXSIZE, 0);
			*spSent = *pObj;
		}
		if (n <= 0)
			continue;
		if (!Frame.AddData(Record, n + 2))
		{
			Flush();
			Frame.AddData(Record, n + 2);
		}
		nSent++;
	}
	Flush();
	return nSent;
}

// Draws every client copy into _pEngine through its class record, in index order, as
// the client's view enumeration would.
inline void DrawObjects(CWorld_ClientCore* _pClient, CXR_Engine* _pEngine)
{
	for (int iObj = 1; iObj < _pClient->Object_GetNumCopies(); iObj++)
	{
		CWObject_Client* pCopy = _pClient->ClientObject_Get(iObj);
		if (pCopy && pCopy->m_pRTC)
			pCopy->m_pRTC->m_pfnOnClientRender(pCopy, _pClient, _pEngine);
	}
}

// Refreshes and draws every client copy into _pEngine, in index order (for a client
// that is handed its records directly and so does not run its own refresh).
inline void RenderObjects(CWorld_ClientCore* _pClient, CXR_Engine* _pEngine)
{
	for (int iObj = 1; iObj < _pClient->Object_GetNumCopies(); iObj++)
	{
		CWObject_Client* pCopy = _pClient->ClientObject_Get(iObj);
		if (pCopy && pCopy->m_pRTC)
			pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, _pClient);
	}
	DrawObjects(_pClient, _pEngine);
}
} // namespace NObjectTransfer

#endif
