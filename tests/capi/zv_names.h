// Every function of the direct-access C API, by name.
#pragma once

namespace zvtest {

inline constexpr const char* kNames[] = {
    "ZV_Acces", "ZV_AddIndex", "ZV_AuxDataEvaluate", "ZV_BaseReplicate", "ZV_CmpIndex", "ZV_Count",
    "ZV_Create", "ZV_DisposeFile", "ZV_DisposeIndex", "ZV_EcritVrac", "ZV_End", "ZV_Ferme", "ZV_GetAcces",
    "ZV_GetAuxData", "ZV_GetAuxDataFStruct", "ZV_GetAuxDataField", "ZV_GetAuxDataLen", "ZV_GetAuxDataNbField",
    "ZV_GetAuxDataStruct", "ZV_GetAuxFieldInd", "ZV_GetAuxMaxField", "ZV_GetAuxNbField", "ZV_GetBaseCreator",
    "ZV_GetBaseFree", "ZV_GetBaseFullName", "ZV_GetBaseGUID", "ZV_GetBaseLen", "ZV_GetBaseLink",
    "ZV_GetBaseLinkInd", "ZV_GetBaseLinkNb", "ZV_GetBaseMode", "ZV_GetBaseName", "ZV_GetBaseReplication",
    "ZV_GetBaseResId", "ZV_GetBaseResVers", "ZV_GetBaseType", "ZV_GetBaseVers", "ZV_GetCreatMode",
    "ZV_GetDirect", "ZV_GetFI", "ZV_GetFileLockDesc", "ZV_GetFileResVers", "ZV_GetFileVers", "ZV_GetGrowSize",
    "ZV_GetIndBaseRef", "ZV_GetIndIndex", "ZV_GetIndMod", "ZV_GetIndex", "ZV_GetIndexDesc", "ZV_GetIndexFlag",
    "ZV_GetIndexInd", "ZV_GetIndexLen", "ZV_GetIndexNb", "ZV_GetIndexRecord", "ZV_GetInterface",
    "ZV_GetModif", "ZV_GetMultimediaPath", "ZV_GetNbElem", "ZV_GetNbOpenBase", "ZV_GetPath",
    "ZV_GetRecordLen", "ZV_GetRecordModification", "ZV_GetRecordNb", "ZV_GetRecordPos", "ZV_GetRecordProt",
    "ZV_GetRelative", "ZV_GetServeurDesc", "ZV_GetUser", "ZV_GetUserConnected", "ZV_GetUserDesc",
    "ZV_GetUserIDName", "ZV_GetUserName", "ZV_GetUserNb", "ZV_GetVers", "ZV_GetVersInterface", "ZV_GetVracNb",
    "ZV_ICache", "ZV_Init", "ZV_IsFileLockDl", "ZV_IsFileLockMo", "ZV_IsRecInIndex", "ZV_IsRecIndexModified",
    "ZV_IsRecLockMo", "ZV_IsValidPos", "ZV_LastFirst", "ZV_LectNb", "ZV_LitVrac", "ZV_LockFile",
    "ZV_LockRecord", "ZV_LockVrac", "ZV_NewFile", "ZV_NewIndex", "ZV_Notify", "ZV_Ouvre", "ZV_Poll",
    "ZV_ReceiveMessage", "ZV_RegisterFile", "ZV_RegisterMessage", "ZV_RegisterUser", "ZV_Restore", "ZV_Save",
    "ZV_SendMessage", "ZV_SetAuxData", "ZV_SetAuxDataField", "ZV_SetAuxDataStruct", "ZV_SetBaseGUID",
    "ZV_SetBaseLen", "ZV_SetBaseLink", "ZV_SetBaseMode", "ZV_SetBaseReplication", "ZV_SetCreator",
    "ZV_SetGrowSize", "ZV_SetIndex", "ZV_SetInterface", "ZV_SetNbConnection", "ZV_SetPath",
    "ZV_SetRecordModification", "ZV_SetRecordPos", "ZV_SetRecordProt", "ZV_SqlGetConnection",
    "ZV_SqlGetDatabase", "ZV_SqlGetDatabaseType", "ZV_SqlGetFileName", "ZV_SqlGetIndexName",
    "ZV_SqlGetServeur", "ZV_SqlNewFile", "ZV_SqlNewIndex", "ZV_UnLockFile", "ZV_UnLockRecord",
    "ZV_UnLockVrac", "ZV_UnRegisterFile", "ZV_UnRegisterMessage", "ZV_UnRegisterUser", "ZV_WalkTree",
};

}  // namespace zvtest
