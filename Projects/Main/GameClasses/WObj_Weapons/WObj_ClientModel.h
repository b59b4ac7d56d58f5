// CWObject_ClientModel and CWObject_ClientModel_Ext: model objects that exist only on
// clients (short-lived debris or effects a client handler creates). They draw like
// model objects and remove themselves once their lifetime (animation id 2, ticks; 0 =
// unlimited) has run out.
#ifndef WOBJ_CLIENTMODEL_H
#define WOBJ_CLIENTMODEL_H

#include "WObjects/WObj_System.h"

class CWObject_ClientModel : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	// The default step, then removal once the client animation tick reaches the
	// lifetime.
	static void OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	static void OnClientNetMsg(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg);
};

class CWObject_ClientModel_Ext : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	static void OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	static void OnClientNetMsg(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CNetMsg& _Msg);
};

#endif
