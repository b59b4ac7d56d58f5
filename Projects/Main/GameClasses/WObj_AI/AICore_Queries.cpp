// The AI controller's queries of the world: the shared AI resources, players and
// aim positions.
#include "AICore.h"

#include "AI_ResourceHandler.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"
#include "WObjCore.h"

CAI_ResourceHandler* CAI_Core::GetAIResources()
{
	MSCOPE(CAI_Core::GetAIResources, AI);
	if (!m_pServer)
		return nullptr;
	const int iGame = m_pServer->Game_GetObjectIndex();
	if (iGame <= 0)
		return nullptr;
	// The game object answers with the address of the handler it keeps.
	return reinterpret_cast<CAI_ResourceHandler*>(
		m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_GAME_GETAIRESOURCES), iGame));
}

bool CAI_Core::IsPlayer(int _iObject)
{
	if (!m_pServer || _iObject <= 0)
		return false;
	for (int i = 0; i < m_pServer->Player_GetNum(); i++)
		if (m_pServer->Player_GetObjectIndex(i) == _iObject)
			return true;
	return false;
}

bool CAI_Core::HasAimPosition(int _iObject)
{
	if (!m_pServer)
		return false;
	return m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_HASAIMPOSITION), _iObject) != 0;
}
