// The description questions the library exports, by name.
#pragma once

namespace zvqtest {

inline constexpr const char* kNames[] = {
    // On resources.
    "ZVQ_ResGetBaseName", "ZVQ_ResGetBaseShortName", "ZVQ_ResGetBaseType", "ZVQ_ResGetFileName",
    "ZVQ_ResGetFileShortName", "ZVQ_ResGetVracName", "ZVQ_ResGetVracShortName", "ZVQ_ResGetIndexName",
    "ZVQ_ResGetIndexShortName", "ZVQ_ResGetFieldName", "ZVQ_ResGetFieldShortName", "ZVQ_ResGetFileInd",
    "ZVQ_ResGetVracInd", "ZVQ_ResGetIndexInd", "ZVQ_ResGetFieldType", "ZVQ_ResGetIFileName",
    "ZVQ_ResGetIFileShortName", "ZVQ_ResGetIVracName", "ZVQ_ResGetIVracShortName", "ZVQ_ResGetIIndexName",
    "ZVQ_ResGetIIndexShortName", "ZVQ_ResGetIFieldName", "ZVQ_ResGetIFieldShortName", "ZVQ_ResGetIFileType",
    "ZVQ_ResGetIVracType", "ZVQ_ResGetType", "ZVQ_ResGetField", "ZVQ_ResGetFieldVal", "ZVQ_ResSetFieldVal",
    "ZVQ_ResGetRecordNb", "ZVQ_ResGetVracNb", "ZVQ_ResGetIndexDesc", "ZVQ_ResGetIndexNb",
    "ZVQ_ResGetIndiceIndex", "ZVQ_ResGetIndexIndice",
    // SQL texts.
    "ZVQ_ResGetSqlVers", "ZVQ_ResGetOracleVers", "ZVQ_ResGetSqlTrigInsert", "ZVQ_ResGetSqlTrigUpdate",
    "ZVQ_ResGetSqlTrigDelete", "ZVQ_ResGetOracleTrigInsertBefore", "ZVQ_ResGetOracleTrigInsertAfter",
    "ZVQ_ResGetOracleTrigInsertEach", "ZVQ_ResGetOracleTrigUpdateBefore", "ZVQ_ResGetOracleTrigUpdateAfter",
    "ZVQ_ResGetOracleTrigUpdateEach", "ZVQ_ResGetOracleTrigDeleteBefore", "ZVQ_ResGetOracleTrigDeleteAfter",
    "ZVQ_ResGetOracleTrigDeleteEach", "ZVQ_ResGetSqlNbMsg", "ZVQ_ResGetOracleNbMsg", "ZVQ_ResGetSqlMsg",
    "ZVQ_ResGetOracleMsg", "ZVQ_ResGetSqlContrainteUnique", "ZVQ_ResGetOracleContrainteUnique",
    "ZVQ_ResGetSqlContrainteForeign", "ZVQ_ResGetOracleContrainteForeign", "ZVQ_ResGetFieldFlag",
    // On open databases.
    "ZVQ_GetBaseName", "ZVQ_GetBaseShortName", "ZVQ_GetFileName", "ZVQ_GetFileShortName", "ZVQ_GetVracName",
    "ZVQ_GetVracShortName", "ZVQ_GetIndexName", "ZVQ_GetIndexShortName", "ZVQ_GetFieldName",
    "ZVQ_GetFieldShortName", "ZVQ_GetFileInd", "ZVQ_GetVracInd", "ZVQ_GetIndexInd", "ZVQ_GetIFileName",
    "ZVQ_GetIFileShortName", "ZVQ_GetIFieldName", "ZVQ_GetIFieldShortName", "ZVQ_GetIVracName",
    "ZVQ_GetIVracShortName", "ZVQ_GetIIndexName", "ZVQ_GetIIndexShortName", "ZVQ_GetIFileType",
    "ZVQ_GetIVracType", "ZVQ_GetFieldType", "ZVQ_GetType", "ZVQ_GetField", "ZVQ_GetFieldVal", "ZVQ_SetFieldVal",
};

}  // namespace zvqtest
